// The About window and the skin chooser. Both delete themselves once their
// window is gone.
#pragma once

#include "client/ui/small/SmallDialog.h"

#include <string>

class CAboutWnd : public CSelfDeletingDialog
{
public:
    CAboutWnd();

    // Creates, centres and runs the window over parent; 8 closed, 1 OK.
    static int Run(HWND parent);

    // The maker's web address from the deployment ("MakerWebSite"); empty
    // when it is missing or not http(s), and then there is no link.
    static std::wstring MakerAddress();

protected:
    LPCTSTR GetWindowClassName() const override { return L"CAboutWnd"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"EmailWnd/about.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override { return wParam == VK_ESCAPE ? TRUE : FALSE; }
};

class CSkinWnd : public CSelfDeletingDialog
{
public:
    explicit CSkinWnd(int currentSkin);

    // Opens the chooser over parent with its top-right corner on the given
    // screen point, with the focus.
    static void Show(HWND parent, int currentSkin, POINT at);

protected:
    LPCTSTR GetWindowClassName() const override { return L"CSkinWnd"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"EmailWnd/Skin.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    int m_nSkin;
};
