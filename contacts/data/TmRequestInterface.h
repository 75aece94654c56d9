// The organisation-directory web client: a data source that answers the
// tree builder level by level from the directory service of one account.
#pragma once

#include "contacts/data/DataSource.h"
#include "common/HttpRequest.h"
#include "contacts/data/OrgAccounts.h"

#include <atomic>

namespace ZennortContactDll {

class CTmRequestInterface : public IDataSourceInterface
{
public:
    explicit CTmRequestInterface(const std::wstring& userName);

    bool Open(const std::wstring&) override { return true; }
    void Close() override {}
    bool LoadBranches(const char* parentId, BranchList& out, bool topLevel,
                      const std::wstring& account) override;
    bool LoadContacts(const char* parentId, ContactList& out, bool topLevel) override;
    bool Login();

    // Looked at before every attempt; a set flag fails the request, the one
    // in flight included. Before the first request.
    void SetStopFlag(const std::atomic<bool>* stop)
    {
        m_stop = stop;
        m_context.cancel = stop;
    }
    // True once any level or persons request of this source failed, so a
    // partly fetched tree is never taken for the whole directory.
    bool HadFailure() const { return m_bFailed; }

    static constexpr int kAttempts = 3;
    static constexpr unsigned kRetrySleepMs = 100;

private:
    bool Send(const std::string& body, const wchar_t* path, std::string& answer);
    // kAttempts tries, kRetrySleepMs after each failed one.
    bool SendWithRetries(const std::string& body, const wchar_t* path, std::string& answer);
    bool Stopped() const { return m_stop && m_stop->load(); }

    CCloudAccountInfo m_account;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_bFailed = false;
    // One kept connection for all requests of this source: a new one per
    // request cost a TLS handshake each.
    HttpRequestContext m_context;
};

} // namespace ZennortContactDll
