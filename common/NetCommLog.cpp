/*
 * Formats a line once into a fixed buffer, cutting it at 4095 bytes, then gives it to the optional
 * sink and to the "NetComm" logger at the matching level.
 */
#include "common/NetCommLog.h"

#include "common/Logger.h"
#include "common/StringConversion.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<NetCommSink> g_sink{nullptr};

} // namespace

void NetCommLog(NetCommLevel level, const char* format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // Loaded once, so a concurrent reset to null cannot fall between test and call.
    if (NetCommSink sink = g_sink.load())
        sink(level, line);
    CLogger* logger = GetLogger(L"NetComm");
    std::wstring text = AnsiToWide(line);
    switch (level) {
    case NetCommLevel::Debug:
        // Passed as an argument, so percent signs in the text are not read as a format.
        logger->Debug(L"%s", text.c_str());
        break;
    case NetCommLevel::Info:
        logger->Info(L"%s", text.c_str());
        break;
    case NetCommLevel::Error:
        logger->Error(L"%s", text.c_str());
        break;
    default:
        logger->Fatal(L"%s", text.c_str());
    }
}

void SetNetCommSink(NetCommSink sink)
{
    g_sink.store(sink);
}
