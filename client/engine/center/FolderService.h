// The folder operations of the control centre: each asks the server first
// and changes the database and the model only after it took the change; the
// cause of a failure is kept per calling thread. The calls run on their
// callers' threads, so the service has no thread of its own to stop.
#pragma once

#include "client/engine/model/EmailAccountList.h"

#include <cstdint>
#include <functional>
#include <string>

class CDownEmailThread;
class CEmailAccounts;
class CEmailDatabase;
struct MailAccountInfo;

// The folder above a "/"-separated path; empty at the top.
std::wstring ParentPath(const std::wstring& path);

// A folder operation on the server; 0x80000006 (no such folder, or POP3)
// counts as done. The holder's error of a failure goes to error.
bool ServerFolderStep(const std::function<bool(CEmailAccounts&)>& step, bool& bRefused,
                      uint32_t* error = nullptr, std::wstring* errorText = nullptr);

class CFolderService
{
public:
    using AccountLookup = std::function<bool(const std::wstring& address, MailAccountInfo& info)>;

    CFolderService(EmailAccountList& model, CEmailDatabase& database, CDownEmailThread& fetches,
                   AccountLookup accountOf);
    CFolderService(const CFolderService&) = delete;
    CFolderService& operator=(const CFolderService&) = delete;

    bool Create(const std::wstring& address, const std::wstring& path);
    bool Rename(const std::wstring& address, const std::wstring& oldPath, const std::wstring& newPath);
    // The folder's mails, rows and cache folders go once the server deleted it.
    bool Delete(const std::wstring& address, const std::wstring& path);
    // The calling thread's last operation of this service; 0 after a success.
    uint32_t LastError() const;
    std::wstring LastErrorText() const;

private:
    using ServerStep = std::function<bool(CEmailAccounts&, const MailAccountInfo&)>;

    // Returns false for a failure, true for 0.
    bool SetError(uint32_t code, const std::wstring& text = std::wstring());
    // The account's record, then the step on its server; false with the
    // error set when either failed (alsoDone: a server error that counts as done).
    bool ServerFirst(const std::wstring& address, MailAccountInfo& info, const ServerStep& step,
                     uint32_t alsoDone = 0);

    EmailAccountList& m_model;
    CEmailDatabase& m_database;
    CDownEmailThread& m_fetches;
    AccountLookup m_accountOf;
};
