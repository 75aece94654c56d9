// The one modal message box of the suite. Every window that asks the user
// something uses it; the program and each panel library pass their own
// window class name, layout and texts.
#pragma once

#include "platform/dui/UIlib.h"

#include <functional>
#include <string>
#include <vector>

// What a user of the box varies: its window class, layout and texts.
struct MessageBoxLook
{
    std::wstring className = L"CMessageBoxWnd";
    std::wstring layout = L"MessageBoxWnd/MessageBoxWnd.xml";
    // Heading and close-button tooltip; the Update forms are for type 7.
    std::wstring heading, headingUpdate, closeTip, closeTipUpdate;
    // Types 0 and 1, type 4, type 7.
    std::wstring ok, cancel;
    std::wstring yes, no, cancelDraft;
    std::wstring upgrade, checkPass;
    DWORD headingColor = 0;

    // A library's own button sets, by type: the buttons listed are shown
    // (visible) or only sized; every other button of the box is hidden.
    struct Button
    {
        std::wstring name;
        int width = 0;
        std::wstring text; // empty keeps the layout's text
        bool visible = true;
    };
    struct ButtonSet
    {
        RECT inset{0, 0, 0, 0};
        std::vector<Button> buttons;
    };
    std::vector<ButtonSet> buttonSets;
    // Makes the layout's own control classes ("LabelEx" ...); may be empty.
    std::function<DuiLib::CControlUI*(LPCTSTR)> createControl;
};

// The button layouts callers choose from.
enum MessageBoxType
{
    kMsgBoxNotice = 0,
    kMsgBoxConfirm = 1,
    kMsgBoxThreeWay = 4,
    kMsgBoxUpdate = 7,
};

class CMessageBoxWnd : public DuiLib::WindowImplBase
{
public:
    // Caption is only the window title, cut to 259 characters; the text is
    // kept whole and scrolls when it is long.
    CMessageBoxWnd(const MessageBoxLook& look, const wchar_t* caption, const wchar_t* text, int type);
    ~CMessageBoxWnd() override;

    // The box on top while boxes are open (one may open inside another's
    // modal loop); null when none is. User-interface thread only.
    static CMessageBoxWnd* Innermost();

    // The button code: the type until a button that sets one is pressed
    // (1 close or Cancel, 4, 5, 6 the three-way buttons).
    int Code() const { return m_nCode; }
    const wchar_t* Caption() const { return m_szCaption; }

    static constexpr size_t kCaptionChars = 260;

protected:
    LPCTSTR GetWindowClassName() const override { return m_look.className.c_str(); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(m_look.layout.c_str()); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnFinalMessage(HWND) override {}
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    void FillTextsAndButtons();
    // True when name is one of the box's buttons; closes with its result.
    bool Press(const DuiLib::CDuiString& name);
    bool Shown(DuiLib::COptionUI* b) const { return b && b->IsVisible(); }
    bool Chosen(DuiLib::COptionUI* b) const { return b && b->IsVisible() && b->IsSelected(); }
    void Choose(DuiLib::COptionUI* b);
    void MoveSelection(WPARAM vk);
    const MessageBoxLook::ButtonSet* OwnButtons() const;
    void ShowOwnButtons(const MessageBoxLook::ButtonSet& set);

    MessageBoxLook m_look;
    int m_nType;
    int m_nCode;
    wchar_t m_szCaption[kCaptionChars] = {};
    std::wstring m_text;
    DuiLib::CLabelUI* m_pCaption = nullptr;
    DuiLib::CLabelUI* m_pText = nullptr;
    DuiLib::CContainerUI* m_pButtons = nullptr;
    DuiLib::COptionUI* m_pOk = nullptr;
    DuiLib::COptionUI* m_pCancel = nullptr;
    DuiLib::COptionUI* m_pNo = nullptr;
    DuiLib::COptionUI* m_pWait = nullptr;
    DuiLib::COptionUI* m_pContinueSave = nullptr;
    DuiLib::COptionUI* m_pCancelSaveDraft = nullptr;
    DuiLib::COptionUI* m_pCover = nullptr;
    DuiLib::COptionUI* m_pCopy = nullptr;
    DuiLib::COptionUI* m_pCancelUpload = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
};

// Runs one box modally on the user-interface thread: IDOK, IDCANCEL or IDNO.
// *code (when given) receives the box's button code.
int RunMessageBox(const MessageBoxLook& look, const wchar_t* caption, HWND parent, const wchar_t* text,
                  int type, int* code = nullptr);
