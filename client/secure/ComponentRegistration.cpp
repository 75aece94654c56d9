/*
 * Answers registration requests with success and leaves only timing lines in the "Time1" log.
 */
#include "client/secure/ComponentRegistration.h"

#include "common/Logger.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace {

std::atomic<int> gQuillsteadCalls{0};

void TimeLine(const wchar_t* step)
{
    LogTimeLine(L"Time1", step);
}

} // namespace

bool AreSoapComponentsRegistered()
{
    return true;
}

bool RegisterDLL(const std::string&)
{
    return true;
}

void RegisterSoapComponents()
{
    if (AreSoapComponentsRegistered())
        TimeLine(L"IsRegistered");
}

bool RegisterQuillstead()
{
    // The atomic increment gives one caller the value 1, so both lines are written once even when
    // threads race.
    if (++gQuillsteadCalls > 1)
        return true;
    TimeLine(L"RegisterQuillstead begin");
    TimeLine(L"RegisterQuillstead end");
    return true;
}

bool UnRegisterQuillstead()
{
    TimeLine(L"UnRegisterQuillstead begin");
    TimeLine(L"UnRegisterQuillstead end");
    return true;
}
