/*
 * Keeps the directory accounts in memory, keyed by mail address, and signs them in to their
 * servers. The table is guarded by one mutex, and GetOrgAccounts hands out a copy, so callers can
 * loop over it during slow network calls. LoginOrgAccounts works on such a copy and writes its
 * outcome back through SetLoginState. The refresh then downloads the accounts whose state is
 * kLoginDone.
 */
#include "contacts/data/OrgAccounts.h"

#include "contacts/data/ContactConvert.h"
#include "contacts/data/TmRequestInterface.h"

#include <openssl/evp.h>

namespace ZennortContactDll {

CCloudAccountInfo::CCloudAccountInfo(const std::wstring& password, const std::wstring& serverUrl,
                                     const std::wstring& userName, const std::wstring& domain)
    : strUserName(userName), strPassword(password), strServerUrl(serverUrl)
{
    if (domain.size() > 3) {
        strDomain = domain;
    } else {
        size_t at = userName.find(L'@');
        strDomain = at == std::wstring::npos ? userName : userName.substr(at + 1);
    }
}

// Works from the user name and ignores strDomain, so the two can differ; without an "@" the result
// is empty.
std::wstring CCloudAccountInfo::GetDomain() const
{
    size_t at = strUserName.find(L'@');
    return at == std::wstring::npos ? std::wstring() : strUserName.substr(at + 1);
}

std::wstring MakeAccountIdentifier(const std::wstring& address, const std::wstring& password,
                                   const std::wstring& third)
{
    std::string bytes = ConvertWideToUtf8(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const wchar_t hex[] = L"0123456789abcdef";
    std::wstring text;
    // Two digits per byte, high half first: 0xA7 becomes "a7", and the 32 bytes of SHA-256 make 64
    // characters.
    for (unsigned int i = 0; i < n; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return address + L"," + text + L"," + third;
}

void CTmAccountMgr::SetOrgDatabase(const std::wstring& path, bool accountsFromHost)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dbPath = path;
    m_bFromHost = accountsFromHost;
}

// The first entry for an address wins; a later one is ignored, so changes go through
// UpdateOrgAccount.
void CTmAccountMgr::AddOrgAccount(AddressBookAccount row)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_accounts.count(row.strAddress))
        return;
    CCloudAccountInfo info(row.strPassword, row.strServer, row.strAddress, L"");
    info.nNumber = static_cast<int>(m_accounts.size()) + 1;
    // LoginOrgAccounts sets no state for an account it skips, so this starting value is what lets
    // the refresh load it.
    info.nLoginState = kLoginDone;
    m_accounts.emplace(row.strAddress, info);
}

void CTmAccountMgr::UpdateOrgAccount(const std::wstring& address, const CCloudAccountInfo& account)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_accounts.find(address);
    if (it == m_accounts.end())
        return;
    it->second.strUserName = account.strUserName;
    it->second.strPassword = account.strPassword;
    it->second.strServerUrl = account.strServerUrl;
    it->second.nLoginState = account.nLoginState;
    it->second.strCookie = account.strCookie;
}

void CTmAccountMgr::SetOrgAccountCookie(const std::wstring& address, const std::wstring& cookie)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_accounts.find(address);
    if (it != m_accounts.end())
        it->second.strCookie = cookie;
}

bool CTmAccountMgr::GetOrgAccountCookie(const std::wstring& address, std::wstring& cookie)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_accounts.find(address);
    if (it == m_accounts.end() || it->second.strCookie.empty())
        return false;
    cookie = it->second.strCookie;
    return true;
}

OrgAccountMap CTmAccountMgr::GetOrgAccounts()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_accounts;
}

void CTmAccountMgr::ClearOrgAccounts()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_accounts.clear();
    m_domains.clear();
}

// m_domains keeps growing across calls until ClearOrgAccounts empties it.
std::vector<std::wstring> CTmAccountMgr::GetOrgAccountDomains()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& [key, info] : m_accounts) {
        std::wstring d = info.GetDomain();
        bool known = false;
        for (const std::wstring& x : m_domains)
            known = known || x == d;
        if (!known)
            m_domains.push_back(d);
    }
    return m_domains;
}

void CTmAccountMgr::SetLoginState(const std::wstring& address, int state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_accounts.find(address);
    if (it != m_accounts.end())
        it->second.nLoginState = state;
}

// Skips an account whose server is that of the last successful sign-in. With servers A, A, B, A in
// address order, the first, third and fourth sign in. After a failure the next account on that
// server tries with its own login.
void CTmAccountMgr::LoginOrgAccounts(const std::atomic<bool>* stop)
{
    std::wstring lastServer;
    // The loop must run without m_lock: SetLoginState takes it, and a std::mutex cannot be locked
    // twice by one thread.
    for (const auto& [address, info] : GetOrgAccounts()) {
        if (stop && *stop)
            return;
        if (info.strServerUrl == lastServer)
            continue;
        CTmRequestInterface source(address);
        source.SetStopFlag(stop);
        if (source.Login()) {
            SetLoginState(address, kLoginDone);
            lastServer = info.strServerUrl;
        } else {
            SetLoginState(address, kLoginFailed);
        }
    }
}

CTmAccountMgr& OrgAccountMgr()
{
    static CTmAccountMgr mgr;
    return mgr;
}

} // namespace ZennortContactDll
