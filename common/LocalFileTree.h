// Files and folders copied and deleted as they are on the local disk: no
// symbolic link is followed, a link is copied as a link.
#pragma once

#include <string>

// Everything at path, a link itself (never its target); false when anything stays.
bool DeleteLocalTree(const std::string& path);
// The contents and permission bits of one regular file; a read-only target
// is replaced.
bool CopyLocalFile(const std::string& from, const std::string& to);
// A file, a link or a folder with everything in it; into an existing folder
// the folder's entries are merged. A folder is never copied into itself.
bool CopyLocalTree(const std::string& from, const std::string& to);
// Two regular files (no links) of the same bytes.
bool SameLocalFileContent(const std::string& a, const std::string& b);
