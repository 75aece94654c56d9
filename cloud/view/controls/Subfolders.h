// Whether a local folder has subfolders: the folder tree's expanders and the
// cloud-disk library's local listings ask the same question.
#pragma once

#include <string>

// True when the folder holds a subfolder that is not hidden.
bool HasSubdirectory(const std::wstring& directory);
