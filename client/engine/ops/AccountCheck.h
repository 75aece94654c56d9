// Connecting a new or changed account to its receive and SMTP servers, with a
// code that tells the user what went wrong.
#pragma once

#include "client/engine/protocol/EmailAccounts.h"

#include <vmime/exception.hpp>

#include <cstdint>
#include <string>

// Gives the holder the account and makes its receiver and sender, so that a
// cancel from another thread finds both once the holder is published.
bool PrepareAccountCheck(CEmailAccounts& holder, const MailAccountInfo& account);

// Logs in to the holder's receive server and then its SMTP server, with the
// TLS mode the account's flags and ports give (TlsModeFor), and disconnects
// again. On a plain-text SMTP connection the login is tried only when the
// server offers one there. False with the holder's last error set and, when
// given, failedHost naming the server of the step that failed.
bool CheckAccountServers(CEmailAccounts& holder, std::wstring* failedHost = nullptr);
