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

// Readers of the service's answers (JSON), apart from the requests. A
// login answer is good with "status" "1". The branch and person readers
// append what they find (branches of type 1 only at the top level) and
// return false for an answer that is not JSON, not of the expected shape, or
// has a member of the wrong type, which counts the source as failed (its
// cached directory stays); a person answer whose status is not "1" gives
// nothing and no failure.
bool ReadLoginAnswer(const std::string& answer);
bool ReadBranchesAnswer(const std::string& answer, const std::string& parentId, bool topLevel,
                        const std::wstring& domain, BranchList& out);
bool ReadContactsAnswer(const std::string& answer, const std::string& groupId, const std::wstring& domain,
                        ContactList& out);

} // namespace ZennortContactDll
