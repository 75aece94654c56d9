// What the cloud-disk panel asks of its host. The host hands the panel ten
// callables right after creating it; the panel calls them on the
// user-interface thread without testing whether they are set. The last two
// operations keep one web-session text per cloud account for the login code.
#pragma once

#include <functional>
#include <string>
#include <vector>

class IUlverinCallBackFun
{
public:
    typedef std::vector<std::wstring> TextList;
    typedef std::function<bool(const TextList&)> ListFun;
    typedef std::function<bool(const std::wstring&)> TextFun;
    // Slots 4 and 7 are never called by the panel; it stores what it is given.
    typedef std::function<TextList&(const TextList&)> ListQueryFun;
    typedef std::function<void(const TextList&)> ListNoticeFun;

    virtual ~IUlverinCallBackFun() = default;

    // Each setter replaces the callable stored before. Those that answer
    // report whether the stored callable is not empty.
    virtual void SetWriteMailWithFilesFun(const ListFun& fun) = 0;
    virtual void SetShowTransferWindowFun(const TextFun& fun) = 0;
    virtual void SetStopTasksFun(const TextFun& fun) = 0;
    virtual bool SetUploadFilesFun(const ListFun& fun) = 0;
    virtual void SetChooseUploadFilesFun(ListQueryFun fun) = 0;
    virtual bool SetDownloadFilesAsFun(const ListFun& fun) = 0;
    virtual bool SetDownloadFilesToFun(const TextFun& fun) = 0;
    virtual void SetWriteMailWithLinksFun(const ListNoticeFun& fun) = 0;
    virtual void SetOpenEmlFileFun(const TextFun& fun) = 0;
    virtual bool SetCloudFlagFun(const TextFun& fun) = 0;

    // Both always answer true.
    virtual bool GetAccountSession(const std::wstring& account, std::wstring& session) = 0;
    virtual bool SetAccountSession(const std::wstring& account, const std::wstring& session) = 0;
};
