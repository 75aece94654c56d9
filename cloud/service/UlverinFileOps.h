// Local file operations, free names, name checks, local paths of cloud
// nodes, documents and the file-watcher program. Local paths use "/";
// display paths keep "\" between their components.
#pragma once

#include <cstdint>
#include <string>

class CloudFileCache;

// No links are followed, nothing goes to a trash. A target that is an
// existing folder receives the source inside it, as the desktop shell does.
bool ShellDeletePath(const std::wstring& path);
bool ShellCopyPath(const std::wstring& source, const std::wstring& target);
bool ShellMovePath(const std::wstring& source, const std::wstring& target);
// The same onto a free target only, its folder made as needed: false, with
// nothing changed, when anything (a file, a folder, a link) is at the target
// already.
bool CopyPathToFreePlace(const std::wstring& source, const std::wstring& target);
bool MovePathToFreePlace(const std::wstring& source, const std::wstring& target);

// The data drive, the account name and "PersonalFolder"; empty when the
// account name is no single path component.
std::wstring GetPersonalFolderPath();
std::wstring GetDesktopPath();

// The first free "path(n)", n from 1; the plain path is never returned.
std::wstring MakeUniqueFolderName(const std::wstring& path);
// The first free "stem(n).ext", n from 1.
std::wstring MakeUniqueFileName(const std::wstring& path);

// No "..", no / \ : * ? " < > |.
bool IsValidFileName(const std::wstring& name);
// One trailing "." off every component after the first; empty components
// end the path. Paths under 4 characters stay.
void TrimTrailingDots(std::wstring& path);
// The extension (with its dot, case-sensitive) is one the reader opens.
bool IsReaderFileType(const std::wstring& path);
// 14 and 16 open with the desktop's program, 17 in the reader.
void OpenDocumentFile(const std::string& path, int typeCode);

// The local copy of a display path: g_strAccountTempDir followed by the
// display path from its first "\" on. Empty when a component is empty, all
// dots or holds "/", so that nothing lands outside the local-copy folder.
std::wstring ToTempDirPath(const std::wstring& displayPath);
// The same below another local-copy folder (an account's own).
std::wstring LocalCopyPathIn(const std::wstring& folder, const std::wstring& displayPath);
// Empties the place of a local copy: a folder with what it holds, or a file
// (also a read-only one). A symbolic link is removed itself, never followed.
void ClearLocalPlace(const std::wstring& path);
// The last-write time of a regular file in seconds; 0 for anything else.
int64_t LocalWriteTime(const std::wstring& path);
// The cache row links the file at local as its copy, unwritten since its fetch.
bool IsUnchangedLocalCopy(const CloudFileCache& row, const std::wstring& local);
// The local copy's path of a display path: ToTempDirPath, trailing dots trimmed.
std::wstring LocalCopyPlaceOf(const std::wstring& displayPath);
// Frees the place of a copy about to be fetched and makes its folder. Only
// the node's own unchanged copy (its cache row, by access path) is deleted;
// anything else there may hold the user's data and is moved aside to a free
// name. False, with nothing fetched to be, when the place stays taken.
bool FreeLocalCopyPlace(const std::wstring& local, const std::wstring& accessPath);
// The same for the place a queued or handed-on fetch names, its cache row
// unknown, so that nothing there is deleted. A place outside the local-copy
// folder is no copy's and is left as it is (true).
bool FreeLocalCopyPlaceOfFetch(const std::wstring& local);
// Where a download of the node is fetched to: LocalCopyPlaceOf with its
// place freed, or, when that place holds the node's copy edited since its
// fetch, a free name beside it, the edited copy staying. Empty when refused.
std::wstring PrepareLocalCopyPlace(const std::wstring& displayPath, const std::wstring& accessPath);
// Once fetched copies have arrived: a file moved aside from a copy's place
// that holds the copy's very bytes goes back there, so that the user's file
// stays as it was and no duplicate is left.
void SettleFilesMovedAside();
// The display path of a local path below g_strAccountTempDir: the folder
// replaced by the root caption (text 101), separators as "\".
std::wstring ToRootCaptionPath(const std::wstring& localPath);
// True for a text that is safe as one local path component.
bool IsSafePathComponent(const std::wstring& name);

// Only this user's processes running the program folder's exeName.
bool FindProcessByExeName(const std::wstring& exeName);
// Ends this user's processes of the program folder's file watcher
// ("Corvane") with SIGTERM, waiting a bounded time for them.
void KillCorvaneProcess();
