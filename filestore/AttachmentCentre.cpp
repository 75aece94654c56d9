/*
 * Turns the mail client's SQLite database into a flat list of attachment records.
 * ReadMailAttachments first maps each mailbox id to a local folder name and an account address,
 * then walks the mails of the accounts bound to accountName and splits each mail's attachment
 * column into records. Folder names go through FolderMap.xml, with the server's name as the usual
 * fallback. Failures are not reported to the caller; they show as an empty or shorter list.
 */
#include "filestore/AttachmentCentre.h"

#include "filestore/TamsickTexts.h"

#include "common/DataFolder.h"
#include "common/MailAddress.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "platform/dui/UIRender.h"

#include <sqlite3.h>
#include <tinyxml.h>
#include <unistd.h>

#include <map>
#include <sstream>

int g_nMailDbBusyMs = 60000;

namespace {

// SQLite returns a null pointer for an SQL NULL; it becomes an empty string here.
std::wstring W(const unsigned char* text)
{
    return text ? DuiLib::DuiFromUtf8(reinterpret_cast<const char*>(text)) : std::wstring();
}

// Empty parts in the middle are kept, but an empty part after a final separator is lost: "a||b"
// gives three parts, "a|b|" only two.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t sep)
{
    std::vector<std::wstring> parts;
    std::wistringstream in(text);
    for (std::wstring part; std::getline(in, part, sep);)
        parts.push_back(part);
    return parts;
}

// Ties a statement to a scope. It must be finalized before sqlite3_close, which otherwise refuses
// to close, so each use sits in its own block. A failed prepare leaves get() null, which callers
// test; finalizing null does nothing.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

std::wstring MailDatabasePath()
{
    return GetDataFolderW() + L"VorUzur.sqlite";
}

std::vector<AttachmentRecord> SplitAttachmentList(const std::wstring& list)
{
    std::vector<AttachmentRecord> records;
    int position = 0;
    for (const std::wstring& entry : Split(list, L';')) {
        if (entry.empty())
            continue;
        // Counts entries that are dropped further down too, so a generated index is the place in
        // the stored list: in "1|a.txt|5;b.txt|7" the second entry gets index "2".
        ++position;
        // The added space saves an empty link at the end. Without it "1|a.txt|" would split into
        // two parts and be read as name "1" with link "a.txt". The space is cleared again below.
        const std::vector<std::wstring> parts = Split(entry + (entry.back() == L'|' ? L" " : L""), L'|');
        AttachmentRecord r;
        std::wstring link;
        if (parts.size() == 3) {
            r.index = parts[0];
            r.name = parts[1];
            link = parts[2];
        } else if (parts.size() == 2) {
            r.index = std::to_wstring(position);
            r.name = parts[0];
            link = parts[1];
        } else {
            // One part, or more than three, fits neither form, so a name containing '|' can end up
            // here.
            continue;
        }
        if (link == L" ")
            link.clear();
        // A value of up to 32 characters stays as it is. From a longer one only what follows the
        // last '=' is kept, or the whole when it has none.
        if (link.size() > 32) {
            const size_t eq = link.rfind(L'=');
            if (eq != std::wstring::npos)
                link = link.substr(eq + 1);
        }
        r.sizeOrLink = link;
        // Names from received mail become paths: only one plain file name.
        if (!IsPlainPathComponent(r.name))
            continue;
        records.push_back(r);
    }
    return records;
}

// Searches the server's element for a child whose second node holds serverFolder as text, and
// returns that child's element name. A missing or unreadable file, or no match, leads to the
// fallbacks at the end.
std::string GetLocalFolderName(const std::string& serverKey, const std::string& serverFolder)
{
    const std::string path = GetProgramFolderA() + "FolderMap.xml";
    if (access(path.c_str(), F_OK) == 0) {
        TiXmlDocument doc;
        if (doc.LoadFile(path.c_str())) {
            if (TiXmlElement* root = doc.FirstChildElement()) {
                TiXmlElement* server = root->FirstChildElement(("Server_" + serverKey).c_str());
                // A server without its own entry borrows the first one in the file. Only a root
                // with no elements at all gives an empty name.
                if (!server)
                    server = root->FirstChildElement();
                if (!server) {
                    DebugTraceA("配置文件出错\n");
                    return std::string();
                }
                for (TiXmlNode* child = server->FirstChild(); child; child = child->NextSibling()) {
                    // The match goes by position, not by element name: the first node is skipped
                    // and the second compared, so their order in the file matters.
                    TiXmlNode* first = child->FirstChild();
                    TiXmlNode* second = first ? first->NextSibling() : nullptr;
                    // Comments, empty elements and short entries compare as nothing.
                    if (!second || !second->ToElement() || !second->FirstChild() || !second->FirstChild()->ToText())
                        continue;
                    if (serverFolder == second->FirstChild()->Value())
                        return child->Value();
                }
            }
        }
    }
    // Reached only when the map gave no answer. This one identifier has a fixed local name; other
    // folders keep their server name.
    if (serverFolder == "6E79710A-CE85-4D94-A7F5-C1BC9F93BC0A")
        return "发件箱";
    return serverFolder;
}

// The key is the domain of the address, so accounts on one mail domain share a map entry.
std::string LocalFolderNameOfMailbox(const std::string& serverFolder, const std::string& address)
{
    return GetLocalFolderName(GetMailServerDomain(address), serverFolder);
}

std::vector<AttachmentRecord> ReadMailAttachments(const std::wstring& dbPath)
{
    std::vector<AttachmentRecord> result;
    const std::string path = NativePath(dbPath);
    if (access(path.c_str(), F_OK) != 0)
        return result;
    sqlite3* db = nullptr;
    // The file box never writes the mail database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return result;
    }
    // Without this a lock held by the mail client would fail the query at once. The calling thread
    // may block for the whole time.
    sqlite3_busy_timeout(db, g_nMailDbBusyMs);
    // Both are keyed by mailbox id and filled before the mails are read, so the folder map is
    // loaded once per mailbox row and not once per mail.
    std::map<int, std::wstring> folderOf, accountOf;
    {
        Statement q(db, "select EmailBox.[ID], EmailBox.[bName], aEmailAddress from EmailBox, Account where "
                        "EmailBox.[bAccountID] = Account.[Id];");
        while (q.get() && sqlite3_step(q.get()) == SQLITE_ROW) {
            const int id = sqlite3_column_int(q.get(), 0);
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
            const char* address = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 2));
            folderOf[id] = DuiLib::DuiFromUtf8(LocalFolderNameOfMailbox(name ? name : "", address ? address : ""));
            accountOf[id] = DuiLib::DuiFromUtf8(address ? address : "");
        }
    }
    // Two statements are needed because "= ?" is never true for NULL in SQL; accounts without a
    // user must be asked for with "is NULL".
    const bool unbound = accountName == L"BindUser";
    const char* sql = unbound
                          ? "select * from Email where mAccountID in (select Account.ID from Account where "
                            "Account.aEmailAddress in (select aEmailAddress from BindEmail where aWdActUID is "
                            "NULL)) and mMailType = 0 order by mCreateDate desc;"
                          : "select * from Email where mAccountID in (select Account.ID from Account where "
                            "Account.aEmailAddress in (select aEmailAddress from BindEmail where aWdActUID = ?)) "
                            "and mMailType = 0 order by mCreateDate desc;";
    sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
    {
        Statement q(db, sql);
        const std::string user = NativePath(accountName);
        if (q.get() && !unbound)
            sqlite3_bind_text(q.get(), 1, user.c_str(), -1, SQLITE_TRANSIENT);
        // An error ends the loop just as the last row does, and the records read so far are
        // returned.
        while (q.get() && sqlite3_step(q.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = q.get();
            const int box = sqlite3_column_int(s, 2);
            // Columns are read by number from "select *", so the order of columns in Email must
            // not change. A mail with an empty list adds nothing; each attachment of the others
            // gets its own copy of the mail's fields.
            for (AttachmentRecord r : SplitAttachmentList(W(sqlite3_column_text(s, 24)))) {
                r.mailId = W(sqlite3_column_text(s, 0));
                r.date = W(sqlite3_column_text(s, 16));
                r.subject = W(sqlite3_column_text(s, 19));
                r.sender = W(sqlite3_column_text(s, 20));
                r.sourceFolder = W(sqlite3_column_text(s, 29));
                auto f = folderOf.find(box);
                // A mailbox the first query did not return leaves folder and account empty, but
                // the record is kept.
                r.folderName = f != folderOf.end() ? f->second : std::wstring();
                auto a = accountOf.find(box);
                r.account = a != accountOf.end() ? a->second : std::wstring();
                result.push_back(std::move(r));
            }
        }
    }
    sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return result;
}
