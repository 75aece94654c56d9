// The main window. For now it holds the tray icon and the program's exit;
// the tabs, the mail view and the library panels grow into it.
#pragma once

#include "platform/dui/UIlib.h"

#include <atomic>
#include <memory>
#include <string>

class CTrayIcon;
class CMainFrameWnd;

// The one main window; null until it initialises.
extern std::atomic<CMainFrameWnd*> g_pFrame;
// The program folder with its trailing separator, recorded when the main
// window initialises (the attachment tiles build their icon paths from it).
extern wchar_t g_szProgramFolder[260];
// The registered "TaskbarCreated" message: a tray came back, the icon goes in again.
extern UINT g_uTaskbarCreatedMessage;
// The text colour of every window's title; 0 until a skin is known.
extern DWORD g_dwTitleColor;

class CMainFrameWnd : public DuiLib::WindowImplBase
{
public:
    // Copies the language flag.
    CMainFrameWnd();
    ~CMainFrameWnd() override;

    // The close button's way out: the engine stops, then the window's exit
    // steps run (volume unmounted, tray icon removed, window destroyed).
    void OnCloseButton();

    int m_nLanguage = -1;

    // The tray menu's commands.
    enum TrayCommand
    {
        kTrayShowWindow = 1,
        kTrayMinimize = 2,
        kTrayReceive = 3,
        kTrayWrite = 4,
        kTrayExit = 5,
    };
    // Carries out a tray-menu command.
    void OnTrayCommand(UINT command);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"MainFrame.xml"); }
    LPCTSTR GetWindowClassName() const override { return L"MainFrame"; }
    void InitWindow() override;
    // Enter and Escape are taken: Escape must not end the program.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void ShowFromTray();
    void ExitSteps();

    std::unique_ptr<CTrayIcon> m_pTrayIcon;
    bool m_bExiting = false;
};
