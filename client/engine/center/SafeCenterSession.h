#pragma once
// The security-center session: the client object, the signed-in account, the
// center's address and the sign-in's status callback, with the stored rows
// of security accounts. The control centre owns one and forwards to it; a
// change of the signed-in account reaches the engine through its hooks.
#include "client/engine/center/IControlCenter.h"
#include "client/secure/SafeCenterClient.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CEmailDatabase;

class CSafeCenterSession
{
public:
    // What a change of the signed-in account asks of the engine.
    struct Hooks
    {
        // Loads the engine again for the signed-in account (or none).
        std::function<void()> reload;
        // Deletes every loaded mail account and its mail.
        std::function<bool()> deleteLoadedAccounts;
    };

    CSafeCenterSession(CEmailDatabase& database, Hooks hooks);
    ~CSafeCenterSession();
    CSafeCenterSession(const CSafeCenterSession&) = delete;
    CSafeCenterSession& operator=(const CSafeCenterSession&) = delete;

    void SetAddress(const std::wstring& address);
    // Decides between online and offline sign-in; the system's connection state by default.
    void SetConnectionProbe(bool (*probe)());

    bool StoredAccounts(std::vector<SecurityAccountInfo>& accounts);
    bool SendPhoneVerificationCode(const std::wstring& name, const std::wstring& phone, int32_t& code);
    bool Register(const std::wstring& name, const std::wstring& password, const std::wstring& phone,
                  const std::wstring& verificationCode, int32_t& code, std::wstring& text);
    bool SignIn(SecurityAccountInfo& given, MailTaskCallback callback, void* context, int32_t& code);
    bool SignOut();
    // Refused for the signed-in account.
    bool DeleteAccount(const std::wstring& name);

    bool IsSignedIn() const { return m_client.m_bLogin; }
    // A copy: a sign-in or sign-out may change it at any time.
    SecurityAccountInfo SignedInAccount() const;
    std::string SignedInUid() const;
    // For the calls of secure mail and account checks (keys, rules, bindings).
    CSafeCenterClient& Client() { return m_client; }

    // Ends the re-sign-in check within about 200 ms: a check in progress has
    // its request cancelled. No status callback comes after it; a later
    // sign-in starts the check again.
    void Stop();

private:
    // uncheckable: the code when the row keeps no password to compare with.
    bool SignInOffline(SecurityAccountInfo& given, int32_t& code, int32_t uncheckable);
    // The mail accounts the center lists, bound to the signed-in account's rows.
    bool TakeCenterAccounts(const SecurityAccountInfo& given, bool bNewRow);
    void SetSignedIn(const SecurityAccountInfo& account);
    static void SessionLost(int code, void* context);
    void OnSessionLost(int code);
    bool DeleteSignedInAccountData();
    // The remembered password's hash (its slow derivation, to keep or to
    // make) stored into the row beside the rest of an online sign-in: the
    // center has checked the password already. Everything that reads or
    // writes the rows waits for it first.
    void StorePasswordBeside(const SecurityAccountInfo& row, const SecurityAccountInfo& given);
    void WaitStoredPassword();

    CEmailDatabase& m_database;
    Hooks m_hooks;
    CSafeCenterClient m_client;
    // Guards the fields below; never held across a request or a reload.
    mutable std::mutex m_lock;
    SecurityAccountInfo m_account;
    std::wstring m_address;
    MailTaskCallback m_pfnStatus = nullptr;
    void* m_pStatusContext = nullptr;
    bool (*m_pfnConnected)() = nullptr;
    std::mutex m_storeLock;
    std::thread m_passwordStore;
};
