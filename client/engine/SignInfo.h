// One signature, a row of table Sign.
#pragma once

#include <cstdint>
#include <string>

struct SignInfo
{
    int32_t Id = 0; // 0 stands for no signature in an account's choice
    std::wstring bSignName;
    std::wstring bSignBody; // HTML
};
