#include "client/secure/ComponentRegistration.h"

#include "common/Logger.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace {

std::atomic<int> gQuillsteadCalls{0};

void TimeLine(const wchar_t* step)
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm t{};
    ::localtime_r(&tv.tv_sec, &t);
    GetLogger(L"Time1")->Debug(L"%s\xFF1A%02d\xFF1A%02d\xFF1A%02d.%03d", step, t.tm_hour, t.tm_min, t.tm_sec,
                               static_cast<int>(tv.tv_usec / 1000));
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
