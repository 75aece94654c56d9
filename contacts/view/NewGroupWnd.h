// The modal window that makes a personal group with picked members. The
// save runs on a worker of its own with copies of the name and members.
#pragma once

#include "contacts/data/AddrData.h"
#include "contacts/view/NewGroupWndMessages.h"
#include "contacts/view/ContactNode.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZennortContactDll {

using MemberMap = std::map<std::wstring, std::shared_ptr<ContactData>>;


class CNewGroupWnd : public DuiLib::WindowImplBase
{
public:
    explicit CNewGroupWnd(Node* parent);
    ~CNewGroupWnd() override;

    int GroupWndMode = 0;
    DuiLib::CPaintManagerUI* HostManager = nullptr;

    const MemberMap& Members() const { return m_members; }
    bool Saving() const { return m_bSaving; }
    bool OpenMemberPicker();
    // The member picker while it runs.
    class CAddGroupMemberWnd* MemberPicker() const { return m_pPicker; }
    void StartSave();

protected:
    LPCTSTR GetWindowClassName() const override { return _T("CNewGroupWnd"); }
    // The layout path already names the folder.
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("ZennortContacts/NewGroupWnd/NewGroupWnd.xml"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    void AddMembers(const MemberMap& picked);
    void BuildMemberRows();
    void ShowMemberCount();
    void ShowProgressView(bool progress);
    void OnSaveDone(int result, const std::wstring& name);

    Node* m_pParent;
    MemberMap m_members;
    std::map<std::wstring, std::vector<std::wstring>> m_rows;
    bool m_bSaving = false;
    // The running save; the window object waits for it before it goes, so
    // no save outlives the library.
    std::thread m_saveThread;
    class CAddGroupMemberWnd* m_pPicker = nullptr;
    int m_nRowCounter = 0;
};

} // namespace ZennortContactDll
