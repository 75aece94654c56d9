// The account records the transfers use: the session cookie kept by the
// control centre and the account's own cloud server, the only host that
// gets the account's session.
#pragma once

#include <cstdint>
#include <string>

struct MailAccountInfo;

// Empty when the control centre keeps none.
std::wstring GetStoredCookie(const std::wstring& account);
void SetStoredCookie(const std::wstring& account, const std::wstring& cookie);

// The account's cloud server from its cloud address; false for an unknown
// account or an address without a host.
struct CloudServer
{
    std::wstring host;
    uint16_t port = 0;
    bool https = false;
};
bool FindAccount(const std::wstring& address, MailAccountInfo& account);
bool GetCloudServer(const MailAccountInfo& account, CloudServer& server);

// Host names compare without case.
bool IsSameServer(const CloudServer& server, const std::wstring& host, uint16_t port);
bool IsHttpsScheme(const std::wstring& scheme);

// True when host and port are the account's own cloud server.
bool IsAccountServer(const std::string& accountId, const std::wstring& host, uint16_t port);
