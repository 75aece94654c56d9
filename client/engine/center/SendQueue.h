#pragma once
// The mails handed to SendEmail. Each runs on a thread of its own until it is
// sent or stored in its account's outbox; while it talks to the server its
// connection is known by the mail's id, for its progress and its cancel.
// The control center owns one and runs its send pipeline on the threads.
#include "client/secure/SecureRecords.h"
#include "records/MailRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CEmailAccounts;

// One mail handed to SendEmail, waiting for or taken by its send thread.
struct SendEmailTask
{
    std::wstring strAccount;
    MailEnvelope envelope;
    std::string strBody;
    MailTaskCallback pfnCallback = nullptr;
    void* pContext = nullptr;
    // Local pictures the user put into the body; only these are embedded.
    std::vector<std::wstring> insertedImages;
    SafeMailOptions options;
};

class CSendQueue
{
public:
    // Stops every account's sends, kStopAll.
    static constexpr const wchar_t* kAll = L"ALL";

    explicit CSendQueue(std::function<void(SendEmailTask&)> run) : m_run(std::move(run)) {}
    ~CSendQueue() { WaitAll(); }
    CSendQueue(const CSendQueue&) = delete;
    CSendQueue& operator=(const CSendQueue&) = delete;

    // Starts a thread for the task; false, with nothing queued, when none starts.
    bool Add(SendEmailTask task);

    // The connection of one running send, known by its mail's id until
    // released or gone out of scope.
    class Registration
    {
    public:
        Registration(CSendQueue& queue, int32_t mailId, CEmailAccounts* connection);
        ~Registration() { Release(); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        void Release();

    private:
        CSendQueue& m_queue;
        int32_t m_id;
        bool m_bDone = false;
    };

    // Calls f with the connection of the mail's running send, under the
    // queue's lock; false when that mail is not talking to a server.
    bool WithConnection(int32_t mailId, const std::function<void(CEmailAccounts&)>& f);
    // Cancels the running sends of the account (kAll: of every account) and
    // waits until none of them talks to a server any more.
    void Stop(const std::wstring& account);
    // Until every accepted send has ended, stopping them meanwhile: each ends
    // at its stop test, stored in its outbox.
    void WaitAll();

    int32_t Pending() const { return m_nPending.load(); }
    int32_t Running() const { return m_nRunning.load(); }

private:
    static unsigned ThreadProc(void* param);
    bool Pop(SendEmailTask& task);
    // True when a running send of the account was found (and cancelled).
    bool CancelMatching(const std::wstring& account, bool cancel);

    std::function<void(SendEmailTask&)> m_run;
    std::mutex m_lock;
    std::list<SendEmailTask> m_tasks;                  // under m_lock
    std::map<int32_t, CEmailAccounts*> m_connections; // under m_lock
    std::atomic<int32_t> m_nPending{0};
    std::atomic<int32_t> m_nRunning{0};
};
