// The mail view's account list and the current account's record.
#pragma once

#include "client/ui/mailview/EmailWnd.h"

// A copy of the current account's record.
extern MailAccountInfo g_CurAccountInfo;
