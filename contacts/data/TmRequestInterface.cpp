/*
 * Fetches an organisation directory over HTTP, one tree level or one group's persons per call, and
 * turns the JSON answers into branch and contact records. The Load methods build a form body, pass
 * it through SendWithRetries and Send, and give the answer to a reader function that appends to
 * the caller's list. A failed request or a broken answer there sets m_bFailed, which stays set for
 * the life of the object. Requests of one object share its context, and with it the kept
 * connection, the cookie store and the stop flag.
 */
#include "contacts/data/TmRequestInterface.h"

#include "common/HttpRequest.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace ZennortContactDll {
namespace {

// Session cookies of directory servers live in the directory-account list,
// never in the mail accounts' store (another server's cookie may be there).
class COrgCookieStore : public IAccountCookieStore
{
public:
    bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) override
    {
        return OrgAccountMgr().GetOrgAccountCookie(account, cookie);
    }
    bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) override
    {
        OrgAccountMgr().SetOrgAccountCookie(account, cookie);
        return true;
    }
};

// One store serves every request object. It has no state of its own and passes each call on to the
// directory-account list.
COrgCookieStore g_cookieStore;

// A member as text; an array or object throws, which fails the parse.
std::string MemberText(const Json::Value& v)
{
    // Numbers and true or false as their text, null as empty.
    if (v.isArray() || v.isObject())
        throw std::runtime_error("not a text member");
    return v.asString();
}

bool Parse(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    // newCharReader hands ownership to the caller, so the unique_ptr frees the reader. The error
    // text is collected but dropped; callers learn only whether parsing worked.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

} // namespace

// Copies the account's data, so later changes to the account list do not reach this object. A name
// that is not in the list leaves m_account as default-constructed.
CTmRequestInterface::CTmRequestInterface(const std::wstring& userName)
{
    OrgAccountMap accounts = OrgAccountMgr().GetOrgAccounts();
    auto it = accounts.find(userName);
    if (it != accounts.end())
        m_account = it->second;
    m_context.cookieStore = &g_cookieStore;
    m_context.bKeepConnection = true;
}

// Makes one attempt. Without a server address, or once stopped, it fails before any network use.
// The answer is written only on success, and m_bFailed is left to the callers.
bool CTmRequestInterface::Send(const std::string& body, const wchar_t* path, std::string& answer)
{
    if (m_account.strServerUrl.empty() || Stopped())
        return false;
    HttpAccount account{m_account.strUserName, m_account.strPassword, m_account.strServerUrl};
    std::wstring text;
    if (!HttpRequestText(Utf8ToWide(body), account, m_context, path, text))
        return false;
    answer = WideToUtf8(text);
    return true;
}

bool CTmRequestInterface::SendWithRetries(const std::string& body, const wchar_t* path, std::string& answer)
{
    // The stop flag is tested before each attempt, so a stop ends the retries early and still
    // counts as a failure below. When all three attempts fail, the pauses add up to 300 ms, since
    // the last one is followed by a sleep too.
    for (int attempt = 0; attempt < kAttempts && !Stopped(); ++attempt) {
        if (Send(body, path, answer))
            return true;
        Sleep(kRetrySleepMs);
    }
    m_bFailed = true;
    return false;
}

// Signs in with a single attempt and no retry. A refusal shows only in the return value:
// HadFailure() does not report it, so the caller has to check the result.
bool CTmRequestInterface::Login()
{
    // Both values are encoded: a raw "+" or "&" would change the form.
    std::string body = "userName=" + UrlEncode(WideToUtf8(m_account.strUserName)) +
                       "&password=" + UrlEncode(WideToUtf8(m_account.strPassword)) + "&clienttype=pc";
    std::string answer;
    if (!Send(body, L"/auth/login", answer))
        return false;
    return ReadLoginAnswer(answer);
}

bool CTmRequestInterface::LoadBranches(const char* parentId, BranchList& out, bool topLevel,
                                       const std::wstring&)
{
    std::string id = parentId ? std::string(parentId).substr(0, 4095) : std::string();
    // For parent "42" the body is "id=42&type=1&parentId=42". The top level, or a null parent,
    // sends just "1".
    std::string body = topLevel || !parentId ? "1" : "id=" + id + "&type=1&parentId=" + id;
    std::string answer;
    if (!SendWithRetries(body, L"contacts/getContactsTree.do", answer))
        return false;
    // An answer that arrived but cannot be read is not requested again; only failed sends are
    // retried.
    if (!ReadBranchesAnswer(answer, id, topLevel, m_account.GetDomain(), out)) {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CTmRequestInterface::LoadContacts(const char* parentId, ContactList& out, bool topLevel)
{
    // The top level holds branches only, so this succeeds without a request and leaves the list as
    // it was.
    if (topLevel)
        return true;
    std::string id = parentId ? std::string(parentId).substr(0, 4095) : std::string();
    // One request asks for page 1 with 65535 rows; no further page is fetched.
    std::string body = "groupId=" + id + "&flag=1&page=1&rows=65535";
    std::string answer;
    if (!SendWithRetries(body, L"contacts/getContacts.do", answer))
        return false;
    if (!ReadContactsAnswer(answer, id, m_account.GetDomain(), out)) {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool ReadLoginAnswer(const std::string& answer)
{
    Json::Value root;
    try {
        // MemberText makes the number 1 and the string "1" equal here. An array or object as
        // status throws and so counts as a refused login.
        return Parse(answer, root) && root.isObject() && root.isMember("status") &&
               MemberText(root["status"]) == "1";
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadBranchesAnswer(const std::string& answer, const std::string& parentId, bool topLevel,
                        const std::wstring& domain, BranchList& out)
{
    // An answer that is no list is a broken answer, not an empty level: taken
    // as empty, it would replace the cached directory with nothing.
    Json::Value root;
    if (!Parse(answer, root) || !root.isArray())
        return false;
    try {
        for (const Json::Value& node : root) {
            // Entries lacking a needed member are skipped and the rest still load. A member of the
            // wrong type throws instead and fails the whole answer; branches appended before that
            // stay in out, so the caller must heed the result.
            if (node.isNull() || !node.isObject())
                continue;
            if (!node.isMember("attributes") || !node.isMember("id") || !node.isMember("text"))
                continue;
            const Json::Value& attributes = node["attributes"];
            if (!attributes.isObject() || !attributes.isMember("type"))
                continue;
            std::string type = MemberText(attributes["type"]);
            // atol gives 0 for text that is no number, so such a type is dropped at the top level.
            // Deeper levels keep every type.
            if (topLevel && std::atol(type.c_str()) != 1)
                continue;
            BranchData b;
            b.Kind = 2;
            CopyField(b.Id, MemberText(node["id"]));
            CopyField(b.ParentId, parentId);
            CopyField(b.Name, Utf8ToWide(MemberText(node["text"])));
            // AccountEmail receives the account's domain, not a mail address, and PersonUid
            // receives the node's type text. Code reading these records must expect that.
            CopyField(b.AccountEmail, domain);
            CopyField(b.PersonUid, type);
            out.push_back(b);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ReadContactsAnswer(const std::string& answer, const std::string& groupId, const std::wstring& domain,
                        ContactList& out)
{
    Json::Value root;
    if (!Parse(answer, root) || !root.isObject())
        return false;
    try {
        if (!root.isMember("status") || MemberText(root["status"]) != "1")
            return true;
        // On a non-const value, operator[] adds a missing member as null, so the null test covers
        // both an absent and an explicit null "data". Either one gives no persons and no failure.
        const Json::Value& data = root["data"];
        if (data.isNull() || !data.isObject())
            return true;
        const Json::Value& rows = data["rows"];
        if (!rows.isArray())
            return true;
        for (const Json::Value& row : rows) {
            if (!row.isObject() || !row.isMember("id") || !row.isMember("name"))
                continue;
            ContactData c;
            c.Clear();
            c.Kind = 2;
            CopyField(c.Id, MemberText(row["id"]));
            CopyField(c.ParentId, groupId);
            CopyField(c.ShowName, Utf8ToWide(MemberText(row["name"])));
            // The address is optional: without it the person is still listed, with Email as Clear
            // left it.
            if (row.isMember("email"))
                CopyField(c.Email, Utf8ToWide(MemberText(row["email"])));
            CopyField(c.AccountEmail, domain);
            out.push_back(c);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace ZennortContactDll
