// The folder of contact pictures and the picker that copies a chosen
// picture into it under a new, unused name.
#pragma once

#include <ctime>
#include <string>

typedef struct HWND__* HWND;

namespace ZennortContactDll {

// "Picture/" at the volume's root when the database lies on the volume,
// else beside the database; kept only when the folder exists or is made.
void SetPictureFolder(const std::wstring& databasePath);
std::wstring GetPictureFolder();

// Empty when cancelled or when the copy failed.
std::wstring PickContactPicture(HWND owner);
// The same with the time that names the copy.
std::wstring PickContactPictureAt(HWND owner, const std::tm& now);

extern const wchar_t* const kPictureFilterName;

} // namespace ZennortContactDll
