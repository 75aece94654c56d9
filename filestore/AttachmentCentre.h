// The attachments of the mail the mail client stored: read from its
// database (read-only), one record per attachment of each plain mail of
// the signed-in user's bound accounts, newest mail first.
#pragma once

#include <string>
#include <vector>

struct AttachmentRecord
{
    std::wstring name;
    std::wstring subject;
    std::wstring sender;
    std::wstring date;
    std::wstring sizeOrLink;
    std::wstring mailId;
    std::wstring index;
    std::wstring sourceFolder;
    std::wstring account;
    std::wstring folderName;
};

// The mail database, "VorUzur.sqlite" in the data folder.
std::wstring MailDatabasePath();
// Empty for a missing file, one that cannot be opened or read (also when
// locked beyond the busy time-out); entries whose name is not one plain
// file name are left out.
std::vector<AttachmentRecord> ReadMailAttachments(const std::wstring& dbPath);
// One mail's attachment list: entries "index|name|link" or "name|link".
std::vector<AttachmentRecord> SplitAttachmentList(const std::wstring& list);
// FolderMap.xml's local name of a server folder (UTF-8), with its fallbacks.
std::string GetLocalFolderName(const std::string& serverKey, const std::string& serverFolder);
std::string LocalFolderNameOfMailbox(const std::string& serverFolder, const std::string& address);

// Milliseconds the reader waits for a locked database.
extern int g_nMailDbBusyMs;
