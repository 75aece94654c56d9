// Folders of the message cache on the encrypted volume, the name of a cached
// message file and the large-attachment templates beside the program.
#pragma once

#include <string>

// Makes the cache root ("DazeroVevor" on the volume), its "Embedded" folder,
// the account folder, the month folder (from a "yyyymm" or "yyyy-mm-dd" text)
// and the mail folder. An empty mail name becomes a new GUID text. Both out
// paths end with "/". A "/" in the account part or the mail name is written
// as "_", so that neither leaves its folder.
bool PrepareMailStoreFolders(std::wstring& mailName, const std::wstring& dateText,
                             const std::wstring& accountPart, std::wstring& embeddedFolder,
                             std::wstring& mailFolder);
// The same paths, making only the cache root and its "Embedded" folder:
// MakeMailStoreFolder makes the mail folder when its files are written.
bool MailStoreFolderPaths(std::wstring& mailName, const std::wstring& dateText,
                          const std::wstring& accountPart, std::wstring& embeddedFolder,
                          std::wstring& mailFolder);
// Makes a mail folder of those paths, with its account and month folders
// when they are missing; true also when it is there already. Waits while the
// mail folders are held.
bool MakeMailStoreFolder(const std::wstring& mailFolder);
// While the sweep of mail folders without a row runs, no mail folder is made:
// one made meanwhile could be swept before its row is written. Holds nest.
void HoldMailStoreFolders();
void ReleaseMailStoreFolders();
// Runs when a MakeMailStoreFolder starts to wait for the hold's end (tests look there).
void SetMailFolderHeldHookForTesting(void (*hook)());

// "<folder>/<last folder name>.eml"; false for a folder of fewer than two
// characters or one without a separator before its last name.
bool MakeEmlPath(const std::wstring& mailFolder, std::wstring& emlPath);

// Reads a template file, dropping its three-byte byte-order mark and turning
// "{{" into "{" and "}}" into "}".
bool ReadTemplateFile(const std::string& path, std::string& out);
// "LargeMain.Template" and "LargeDetail.Template" of "LargeFileTemplate".
bool LoadLargeAttachmentTemplates(std::string& mainBlock, std::string& detailBlock);
