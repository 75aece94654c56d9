// The signature manager: the named HTML signatures in a list, the shown one
// edited in the editor page, and each account's choice for new mail and for
// replies. Changes go to the engine when the user leaves a signature, adds
// or deletes one, and on OK.
#pragma once

#include "client/engine/SignInfo.h"
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/small/SmallDialog.h"
#include "platform/web/UIWebBrowser.h"

#include <list>
#include <string>
#include <vector>

class COwnWebBrowserEventHandle;
class CSignsettingWnd;

class CSignManageWnd : public CSmallDialog
{
public:
    CSignManageWnd();
    ~CSignManageWnd() override;

    // The modal manager over parent; its result, or -1 without a window.
    static int Run(HWND parent);
    // The manager whose window exists, if any.
    static CSignManageWnd* Shown();

    LPCTSTR GetWindowClassName() const override { return L"SignManageWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"Signature/SignatureWnd.xml"); }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    void LoadSignLists();
    // Stores the shown signature when the editor holds another body.
    void SaveCurrentSign();
    void ShowSign(int row);
    void DeleteSignAt(int index);
    // Hands the page the first item of the current paste content.
    void RefreshPasteContent();
    // The name window added a signature: the lists again, the new one shown empty.
    void OnSignAdded();
    void OnNameWndGone(CSignsettingWnd* wnd);

    std::list<SignInfo>* Signs() const;
    CSignsettingWnd* NameWnd() const { return m_pNameWnd; }

    DuiLib::CListUI* m_pSignList = nullptr;
    DuiLib::CComboUI* m_pUserID = nullptr;
    DuiLib::CComboUI* m_pNewmail = nullptr;
    DuiLib::CComboUI* m_pAnwser = nullptr;
    DuiLib::CWebBrowserUI* m_pEditor = nullptr;
    std::wstring m_strEditorPage;
    // With a trailing "/".
    std::string m_strImageFolder;
    std::vector<SelfDataItem> m_vPasteItems;

private:
    SignInfo* FindSign(int32_t id) const;
    SignInfo* SignOfRow(int row) const;
    std::wstring SelectedAccount() const;
    void SelectAccountChoice(const std::wstring& account);
    void SetDetail(const std::wstring& html);
    void OnNew();
    void OnDelete();
    void OnOk();

    COwnWebBrowserEventHandle* m_pEditorEvents = nullptr;
    CSignsettingWnd* m_pNameWnd = nullptr;
    // The page answers "GetDetail" only once it has loaded.
    bool m_bPageLoaded = false;
};

// The tag of a combo's selected row, or none when nothing is selected.
int32_t SelectedTag(DuiLib::CComboUI* combo, int32_t none);
