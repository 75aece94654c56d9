// Lines of the "NetComm" log channel of the HTTP client. Texts never carry
// passwords, cookies or bodies.
#pragma once

enum class NetCommLevel
{
    Debug,
    Info,
    Error,
    Fatal
};

void NetCommLog(NetCommLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests watch the channel through this hook; null restores the default
// (standard error while BRANNOCK_DEBUG is set).
typedef void (*NetCommSink)(NetCommLevel level, const char* line);
void SetNetCommSink(NetCommSink sink);
