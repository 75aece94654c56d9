// The modal window that shows a shared node's link, size, times, creator
// and owner from the node cache; it only closes.
#pragma once

#include "cloud/service/CloudRecords.h"
#include "platform/dui/UIlib.h"

#include <memory>
#include <string>

class CWndCloudLinkView : public DuiLib::WindowImplBase
{
public:
    explicit CWndCloudLinkView(const std::wstring& accessPath);

    LPCTSTR GetWindowClassName() const override { return L"CloudLookLinkBox"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    // The window of this kind that is open, if any.
    static CWndCloudLinkView* Innermost();

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return L"Ulverin\\ulverinCloudLookLinkBox.xml"; }

private:
    void Fill();

    std::wstring m_accessPath;
    std::shared_ptr<CloudFileCache> m_node;
    DuiLib::CControlUI* m_fileName = nullptr;
    DuiLib::CControlUI* m_linkAddress = nullptr;
    DuiLib::CControlUI* m_size = nullptr;
    DuiLib::CControlUI* m_creation = nullptr;
    DuiLib::CControlUI* m_modification = nullptr;
    DuiLib::CControlUI* m_creater = nullptr;
    DuiLib::CControlUI* m_owner = nullptr;
};
