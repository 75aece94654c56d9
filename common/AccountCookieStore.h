// Where the HTTP client keeps each account's web-session cookie. The control
// center installs itself; until then a process-wide table in memory serves.
#pragma once

#include <string>

class IAccountCookieStore
{
public:
    virtual ~IAccountCookieStore() = default;
    virtual bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) = 0;
    virtual bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) = 0;
};

// Null restores the built-in table. The store must outlive its use.
void SetAccountCookieStore(IAccountCookieStore* store);
IAccountCookieStore& AccountCookieStore();
// The built-in table, whatever is installed.
IAccountCookieStore& MemoryCookieStore();
