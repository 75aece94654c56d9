// The directory accounts: one entry per bound mail account whose
// organisation directory the refresh downloads, keyed by its address.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZennortContactDll {

enum LoginState
{
    kLoginNone = 0,
    kLoginDone = 1,
    kLoginFailed = 2
};

class CCloudAccountInfo
{
public:
    CCloudAccountInfo() = default;
    CCloudAccountInfo(const std::wstring& password, const std::wstring& serverUrl,
                      const std::wstring& userName, const std::wstring& domain);
    virtual ~CCloudAccountInfo() = default;
    CCloudAccountInfo(const CCloudAccountInfo&) = default;
    CCloudAccountInfo& operator=(const CCloudAccountInfo&) = default;

    std::wstring GetDomain() const;

    int nNumber = 0;
    int nLoginState = kLoginNone;
    std::wstring strUserName;
    std::wstring strPassword;
    std::wstring strCookie;
    std::wstring strServerUrl;
    std::wstring strDomain;
};

struct AddressBookAccount
{
    int nNumber = -1;
    unsigned char cFlag = 0;
    std::wstring strAddress;
    // Kept whole: a cut password never signs in.
    std::wstring strPassword;
    std::wstring strSecond;
    std::wstring strServer;
    std::wstring strIdentifier;
    std::wstring strExtra;
    unsigned char cLastFlag = 0;
};

// The column text of an account: address, the password's SHA-256 digest
// (hex) and the third text, joined with ",". No password is kept in clear.
std::wstring MakeAccountIdentifier(const std::wstring& address, const std::wstring& password,
                                   const std::wstring& third);

using OrgAccountMap = std::map<std::wstring, CCloudAccountInfo>;

class CTmAccountMgr
{
public:
    virtual ~CTmAccountMgr() = default;

    void SetOrgDatabase(const std::wstring& path, bool accountsFromHost);
    void AddOrgAccount(AddressBookAccount row);
    void UpdateOrgAccount(const std::wstring& address, const CCloudAccountInfo& account);
    // Only the session cookie of one account.
    void SetOrgAccountCookie(const std::wstring& address, const std::wstring& cookie);
    bool GetOrgAccountCookie(const std::wstring& address, std::wstring& cookie);
    OrgAccountMap GetOrgAccounts();
    void ClearOrgAccounts();
    std::vector<std::wstring> GetOrgAccountDomains();
    void SetLoginState(const std::wstring& address, int state);
    // One sign-in per server; stop is looked at between sign-ins.
    void LoginOrgAccounts(const std::atomic<bool>* stop = nullptr);

private:
    std::mutex m_lock;
    OrgAccountMap m_accounts;
    std::vector<std::wstring> m_domains;
    std::wstring m_dbPath;
    bool m_bFromHost = false;
};

CTmAccountMgr& OrgAccountMgr();

} // namespace ZennortContactDll
