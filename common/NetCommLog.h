// Lines of the HTTP client's log "NetComm" (printf-style narrow format).
// Texts never carry passwords, cookies or bodies.
#pragma once

enum class NetCommLevel
{
    Debug,
    Info,
    Error,
    Fatal
};

void NetCommLog(NetCommLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests watch the lines through this hook as well; null removes it.
typedef void (*NetCommSink)(NetCommLevel level, const char* line);
void SetNetCommSink(NetCommSink sink);
