// Start-up check of the mail cache against the database rows.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

// Removes the mail folders under cacheRoot that no row names (keys as
// CacheFolderKey gives them, UTF-8 as the names on the disk). A process killed after a body's files were
// written but before its row change was committed leaves such folders; the
// body is fetched again. Only folders at a mail's place (<account>/<month>/
// or <account>/) and named as a new mail's folder is named (a GUID) are
// looked at. Returns how many were removed.
size_t RemoveUnlistedMailFolders(const std::wstring& cacheRoot, const std::unordered_set<std::string>& keys);
