// The current account's record of the mail view.
#include "client/ui/mailview/EmailWndAccounts.h"

MailAccountInfo g_CurAccountInfo;
