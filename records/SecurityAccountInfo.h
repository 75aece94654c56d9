// One security-center account as table SecurityAccount stores it; field
// order is the column order.
#pragma once

#include <cstdint>
#include <string>

struct SecurityAccountInfo
{
    int32_t Id = 0;
    std::wstring Wd_AccountID;
    std::wstring Wd_AccountName; // key of the row for reads and updates
    std::wstring Wd_AccountUID;  // what BindEmail.aWdActUID holds
    std::wstring Wd_AccountPwd;  // clear text here; enciphered in the database
    std::wstring Wd_ClientID;
    std::wstring Wd_ClientUID;
    std::wstring ClientUID;
    std::wstring Wd_AccountObj; // key by which a new row's Id is read back
    std::wstring Wd_Token;      // enciphered in the database
    bool Wd_RememberPwd = false;
    std::wstring Wd_WardhollowAddress;
};
