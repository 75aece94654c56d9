// The mail view's account list and the current account's record.
#pragma once

#include "client/message/MailRecords.h"

#include <list>

// The accounts as the engine last gave them, in tree order; under the view's
// m_csTree.
extern std::list<MailAccountInfo> g_listAccount;
// A copy of the current account's record.
extern MailAccountInfo g_CurAccountInfo;
// The signed-in security-center user; empty while nobody is signed in.
extern std::wstring g_strSafeCenterUser;
