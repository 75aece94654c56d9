// The modal window in which a new personal contact is entered.
#pragma once

#include "contacts/view/DataOp.h"

namespace ZennortContactDll {

// Holds the entry form around one CDataOp, which does the reading and storing of the fields. The
// caller sets HostManager to have its list refreshed after a save; the window deletes itself once
// closed.
class CNewContactWnd : public DuiLib::WindowImplBase
{
public:
    explicit CNewContactWnd(Node* group);

    DuiLib::CPaintManagerUI* HostManager = nullptr;
    CDataOp& Card() { return m_card; }
    const std::wstring& PickedPicture() const { return PickedPicturePath; }
    // One save; the window closes only when it succeeded.
    int Save(bool withMessage);

protected:
    LPCTSTR GetWindowClassName() const override { return _T("CNewContactWnd"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("ZennortContacts/NewContactWnd/NewContactWnd.xml"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void DropPickedPicture(const std::wstring& showInstead);

    CDataOp m_card;
    Node* m_pGroup;
    // The image on show when the picker was opened; only filled while a pick is being handled.
    std::wstring PreviousPicturePath;
    // File of the current pick, deleted when dropped or replaced; cleared after a save, when it is
    // no longer this window's to delete.
    std::wstring PickedPicturePath;
    bool m_bSaving = false;
};

} // namespace ZennortContactDll
