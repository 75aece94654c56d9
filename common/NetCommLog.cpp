#include "common/NetCommLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<NetCommSink> g_sink{nullptr};

const char* LevelName(NetCommLevel level)
{
    switch (level) {
    case NetCommLevel::Debug:
        return "DEBUG";
    case NetCommLevel::Info:
        return "INFO";
    case NetCommLevel::Error:
        return "ERROR";
    default:
        return "FATAL";
    }
}

} // namespace

void NetCommLog(NetCommLevel level, const char* format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (NetCommSink sink = g_sink.load()) {
        sink(level, line);
        return;
    }
    if (getenv("BRANNOCK_DEBUG"))
        fprintf(stderr, "NetComm [%s] - %s\n", LevelName(level), line);
}

void SetNetCommSink(NetCommSink sink)
{
    g_sink.store(sink);
}
