// A mail command started from the mail view: one record per command, run by
// one detached worker that owns and frees it.
#pragma once

#include "client/message/MailRecords.h"

#include <functional>
#include <string>
#include <vector>

struct MailActionRecord
{
    std::vector<MailEnvelope> m_vecMails;
    std::wstring m_strCommand;
    std::wstring m_strAccount;
    std::wstring m_strFolder;
    std::wstring m_strTarget;
    std::string m_strBody;
};

// Starts the worker on the record, which it then owns.
void StartMailAction(MailActionRecord* record);

// The worker's thread procedure; frees the record. Returns 1.
unsigned MailActionThreadProc(MailActionRecord* record);

// Tests see each record before its worker would start; a hook that returns
// true keeps the record (and frees it) in place of the worker.
using MailActionHook = std::function<bool(MailActionRecord*)>;
void SetMailActionHook(MailActionHook hook);
