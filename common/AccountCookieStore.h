// Where the HTTP client keeps each account's web-session cookie. The control
// center installs itself; until then a process-wide table in memory serves.
#pragma once

#include <map>
#include <mutex>
#include <string>

class IAccountCookieStore
{
public:
    virtual ~IAccountCookieStore() = default;
    virtual bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) = 0;
    virtual bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) = 0;
};

// A table in memory: the built-in one, or one of a caller's own.
class CMemoryCookieStore : public IAccountCookieStore
{
public:
    bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) override;
    bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) override;

private:
    std::mutex m_lock;
    std::map<std::wstring, std::wstring> m_cookies;
};

// Null restores the built-in table. The store must outlive its use.
void SetAccountCookieStore(IAccountCookieStore* store);
IAccountCookieStore& AccountCookieStore();
// The built-in table, whatever is installed.
IAccountCookieStore& MemoryCookieStore();
