// The library's texts, read by identifier from the resource library of the
// current language.
#pragma once

#include <string>

namespace ZennortContactDll {

// Loads the library of languageFlag; without one every text stays as it was.
bool LoadLanguage();
// Empty until a library was loaded.
const std::wstring& Txt(int id);
void FreeLanguage();

} // namespace ZennortContactDll
