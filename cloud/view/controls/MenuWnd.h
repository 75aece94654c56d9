// The view's pop-up menu: a skinned window holding a list; the caller fills
// it and shows it at a point. The first item chosen is posted by name to the
// window of the control that opened it; the menu then closes, as it does
// when it loses the focus (without posting).
#pragma once

#include "platform/dui/UIlib.h"
#include "cloud/view/controls/MenuMessages.h"

#include <string>

// What the cloud-disk view and the file box post.
struct MenuLook
{
    UINT message = kMenuCloudCommand;
    // Posted in place of an item name that holds a dot (a new-file template).
    std::wstring newFileName = L"ulverin_MenuNewfileClick";
    // Where that item name is kept; null keeps it in g_strNewFileTemplate.
    std::wstring* newFileTemplate = nullptr;

    static MenuLook Cloud() { return {}; }
    static MenuLook FileBox(std::wstring* newFileExtension)
    {
        return {kMenuFileBoxCommand, L"MenuNewfileClick", newFileExtension};
    }
};

// True while a menu exists.
extern bool g_bMenuAlive;
// The name of the last chosen item that holds a dot.
extern std::wstring g_strNewFileTemplate;

// The posted wParam is a wchar_t[] the receiver owns and frees with delete[].
class CMenuWnd : public DuiLib::WindowImplBase
{
public:
    explicit CMenuWnd(const wchar_t* skinFile, MenuLook look = MenuLook::Cloud());

    void Init(DuiLib::CControlUI* owner, LPCTSTR listName, int width, int height, int x, int y);
    void ClearItems();
    void AddItem(LPCTSTR name, LPCTSTR icon, LPCTSTR text, bool enabled);

    static constexpr size_t kNameChars = 260;

protected:
    ~CMenuWnd() override;
    LPCTSTR GetWindowClassName() const override { return _T("CMenuWnd"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(m_strSkinFile.c_str()); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::CListUI* List();
    // Ends the menu after the current message: the window closes from the
    // queue, so no handler runs on a deleted object.
    void End();

    std::wstring m_strSkinFile;
    std::wstring m_strListName;
    MenuLook m_look;
    DuiLib::CControlUI* m_pOwner = nullptr;
    bool m_bSelectedOnce = false;
    bool m_bEnding = false;
};
