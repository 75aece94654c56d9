// What the file-box panel asks of its host: open a stored mail, write a mail
// with files, open a saved mail file. The host sets all four right after
// creating the panel; the panel does not call an empty one.
#pragma once

#include <functional>
#include <string>
#include <vector>

class ICallBackFunTm
{
public:
    // The mail identifier as decimal text.
    typedef std::function<bool(const std::wstring&)> OpenMailFun;
    // Never called by the panel.
    typedef std::function<std::wstring(const std::wstring&, const std::wstring&)> TextQueryFun;
    // Full paths of the files to attach.
    typedef std::function<bool(const std::vector<std::wstring>&)> WriteMailFun;
    // Full path of a saved mail file.
    typedef std::function<void(const std::wstring&)> OpenEmlFun;

    virtual ~ICallBackFunTm() = default;

    // Each stores a copy, replacing the one stored before.
    virtual void SetOpenMailCallback(const OpenMailFun& fun) = 0;
    virtual void SetTextQueryCallback(const TextQueryFun& fun) = 0;
    virtual void SetWriteMailCallback(const WriteMailFun& fun) = 0;
    virtual void SetOpenEmlCallback(const OpenEmlFun& fun) = 0;
};
