/*
 * Each line goes in as an argument, so its percent signs stay literal.
 */
#include "client/message/ProtocolLog.h"

#include "common/Logger.h"

void LogEngineError(const std::wstring& line)
{
    GetLogger(L"c")->Error(L"%s", line.c_str());
}
