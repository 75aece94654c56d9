/*
 * Keeps one cookie per account in a locked map, and hands callers the installed store or, while
 * the installed pointer is null, that map.
 */
#include "common/AccountCookieStore.h"

#include <atomic>
#include <mutex>

bool CMemoryCookieStore::GetAccountCookie(const std::wstring& account, std::wstring& cookie)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_cookies.find(account);
    // An unknown account gives an empty cookie and still true.
    cookie = it == m_cookies.end() ? std::wstring() : it->second;
    return true;
}

bool CMemoryCookieStore::SetAccountCookie(const std::wstring& account, const std::wstring& cookie)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cookies[account] = cookie;
    return true;
}

namespace {

CMemoryCookieStore g_memory;
// Atomic, so one thread may install a store while others look it up.
std::atomic<IAccountCookieStore*> g_store{nullptr};

} // namespace

void SetAccountCookieStore(IAccountCookieStore* store)
{
    g_store.store(store);
}

IAccountCookieStore& AccountCookieStore()
{
    IAccountCookieStore* s = g_store.load();
    return s ? *s : g_memory;
}

IAccountCookieStore& MemoryCookieStore()
{
    return g_memory;
}
