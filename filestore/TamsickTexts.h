// The file box's library-wide state: the interface texts of the current
// language, the language, the account on the encrypted volume and the
// location shown.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

extern int languageFlag;
extern HMODULE resourceLibrary;
extern DWORD skinColour;
// The volume's drive folder (its mount point, ending with "/"), the user's
// name on it and the user's recycle-bin database.
extern std::wstring driveLetter;
extern std::wstring accountName;
extern std::wstring recycleDbPath;
extern std::wstring currentTitle;
extern std::wstring currentKey;
extern std::wstring computerCaption;
extern std::wstring newFileExtension;

// The text of a string id of the loaded language; empty before the first load.
std::wstring TmText(int id);
// Loads the resource library of languageFlag and its texts; without a
// library the texts stay as they were. True when a library was loaded.
bool LoadLanguageTexts();
// Frees the resource library (the texts stay).
void FreeLanguageLibrary();

// A size in its unit with three figures ("1.46", "977"), whole from 1000
// on ("1024", "1863"): "%.3g" alone writes such a figure as "1.02e+03".
std::wstring SizeFigure(double value);

// "<drive>/<account>/PersonalFolder".
std::wstring GetPersonalFolderPath();
// True when name can be one component of a path: not empty, not "." or
// "..", no separator and no control character.
bool IsPlainPathComponent(const std::wstring& name);
