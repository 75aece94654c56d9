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

// A move-to menu item is a folder's name followed by one of these markers.
inline constexpr wchar_t kMoveToMarker[] = L"submenu_moveTo";
inline constexpr wchar_t kMoveToManyMarker[] = L"submenu1_moveTo1";

// True when the item ends in a move marker; target is everything before the
// final marker (a folder may itself be named after a marker). many tells
// which marker it was.
bool ParseMoveTarget(const std::wstring& item, std::wstring& target, bool* many = nullptr);

// Starts the worker on the record, which it then owns.
void StartMailAction(MailActionRecord* record);

// The worker's thread procedure; frees the record. Returns 1.
unsigned MailActionThreadProc(MailActionRecord* record);

// Tests see each record before its worker would start; a hook that returns
// true keeps the record (and frees it) in place of the worker.
using MailActionHook = std::function<bool(MailActionRecord*)>;
void SetMailActionHook(MailActionHook hook);
