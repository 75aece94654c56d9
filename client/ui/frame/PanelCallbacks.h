// The callbacks the main window hands to the cloud-disk and file-box panels
// right after creating them. Each forwards to the mail view, the transfer
// centre or the control center. The bound function objects hold nothing of
// the holder, so a panel may call them after the holder is gone.
#pragma once

#include "cloud/view/IUlverinCallBackFun.h"
#include "filestore/ICallBackFunTm.h"

#include <string>
#include <vector>

class CUlverinFunCallBack
{
public:
    // language: the main window's language value, which the transfer window
    // reads; it must outlive the panel.
    explicit CUlverinFunCallBack(int* language) : m_pLanguage(language) {}
    virtual ~CUlverinFunCallBack() = default;

    // Calls the panel's first ten setters in their order.
    void BindCallbacks(IUlverinCallBackFun* panel);

private:
    typedef std::vector<std::wstring> TextList;

    static bool WriteMailWithFiles(const TextList& files);
    static void ShowTransferWindow(int* language);
    static void StopMailTasks();
    static bool UploadFiles(const TextList& files);
    static TextList& ChooseUploadFiles(const TextList& ignored);
    static bool DownloadFilesAs(const TextList& items);
    static bool DownloadFilesTo(const std::wstring& item);
    static void WriteMailWithLinks(const TextList& items);
    static void OpenEmlFile(const std::wstring& path);
    static bool SetCloudFlag(const std::wstring& text);

    int* m_pLanguage;
};

class CTmFunCallBack
{
public:
    virtual ~CTmFunCallBack() = default;

    // Calls the panel's four setters in their order.
    void BindCallbacks(ICallBackFunTm* panel);

private:
    typedef std::vector<std::wstring> TextList;

    static bool OpenMail(const std::wstring& mailId);
    static std::wstring ReturnEmptyString(const std::wstring&, const std::wstring&);
    static bool WriteMailWithFiles(const TextList& files);
    static void OpenEmlFile(const std::wstring& path);
};
