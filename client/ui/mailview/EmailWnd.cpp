#include "client/ui/mailview/EmailWnd.h"

std::atomic<CEmailWnd*> g_pEmailWnd{nullptr};
std::wstring g_CurrentAccountName;
std::mutex g_CurrentAccountNameLock;
