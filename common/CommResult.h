// The outcome of one HTTP client operation: 0 success, 1001 transport
// failure, 1002 bad parameters; on some paths a system error number or the
// HTTP status itself.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

enum : int32_t
{
    COMM_OK = 0,
    COMM_TRANSPORT_ERROR = 1001,
    COMM_PARAM_ERROR = 1002,
};

class CCommResult
{
public:
    std::vector<BYTE> body;
    int32_t code = COMM_OK;
    std::wstring message;
    // The HTTP status of the answer; 0 when none was received.
    DWORD httpStatus = 0;

    void SetFailure(int32_t failureCode, const std::wstring& text)
    {
        code = failureCode;
        message = text;
    }
    bool Succeeded() const { return code == COMM_OK; }
};
