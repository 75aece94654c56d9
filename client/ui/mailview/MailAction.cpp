#include "client/ui/mailview/MailAction.h"

#include <mutex>
#include <thread>

namespace {

std::mutex s_hookLock;
MailActionHook s_hook;

} // namespace

void SetMailActionHook(MailActionHook hook)
{
    std::lock_guard<std::mutex> lock(s_hookLock);
    s_hook = std::move(hook);
}

void StartMailAction(MailActionRecord* record)
{
    if (!record)
        return;
    MailActionHook hook;
    {
        std::lock_guard<std::mutex> lock(s_hookLock);
        hook = s_hook;
    }
    if (hook && hook(record))
        return;
    std::thread(MailActionThreadProc, record).detach();
}
