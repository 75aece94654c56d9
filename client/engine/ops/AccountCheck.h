// Connecting a new or changed account to its receive and SMTP servers, with a
// code that tells the user what went wrong.
#pragma once

#include "client/engine/protocol/EmailAccounts.h"

#include <vmime/exception.hpp>

#include <cstdint>

// A refused login gives 0x8000001c, a server that cannot be reached
// 0x80000005, a refused certificate or TLS handshake 0x80000003; everything
// else the protocol layer's own classification.
uint32_t ClassifyCheckError(const vmime::exception& e);

// Gives the holder the account and makes its receiver and sender, so that a
// cancel from another thread finds both once the holder is published.
bool PrepareAccountCheck(CEmailAccounts& holder, const MailAccountInfo& account);

// Logs in to the holder's receive server and then its SMTP server, over plain
// or implicit TLS as the account says, and disconnects again. On a plain SMTP
// connection the login is tried only when the server offers one there. False
// with the holder's last error set.
bool CheckAccountServers(CEmailAccounts& holder);
