// How the host tells the file-box panel the signed-in user and the
// encrypted volume's drive folder.
#pragma once

class IAccountMgr
{
public:
    virtual ~IAccountMgr() = default;
    // account: one path component; drive: the volume's mount folder ending with "/".
    virtual void SetAccountName(const wchar_t* account, const wchar_t* drive) = 0;
};
