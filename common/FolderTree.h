// Recursive folder operations of the main program. Symbolic links are moved
// or removed as links and never entered, so nothing outside the tree is
// touched.
#pragma once

#include <string>

// Moves the content of source into target, replacing files of the same name
// and creating sub-folders as needed; the source folders stay. Entries whose
// names begin with "." stay in the source. False at the first file that
// cannot be moved; true also when the source cannot be listed.
bool MoveFolderTree(std::wstring source, std::wstring target);

// Removes a folder with everything in it. Read-only files and folders whose
// names begin with "." stay; true when the folder itself was removed.
bool DeleteFolderTree(const wchar_t* folder);
