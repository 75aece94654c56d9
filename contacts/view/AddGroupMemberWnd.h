// The modal dialog in which the members of a new group are picked from
// every address book. It writes nothing: "OK" hands the picked members to
// its owner in one synchronous message.
#pragma once

#include "contacts/view/ContactNode.h"

#include <memory>

namespace ZennortContactDll {

class CCustomListUI;
class CDirectoryUI;
class CUpdateTree;

class CAddGroupMemberWnd : public DuiLib::WindowImplBase
{
public:
    CAddGroupMemberWnd();
    ~CAddGroupMemberWnd() override;

    HWND OwnerWindow = nullptr;
    int CurrentKind = 7;

    CDirectoryUI* Tree() const { return m_pTree; }
    CCustomListUI* SourceList() const { return m_pSource; }
    CCustomListUI* SelectedList() const { return m_pSelected; }
    Node* FrequentNode = nullptr;
    Node* PersonalNode = nullptr;
    Node* AllContactsNode = nullptr;
    Node* CorporateNode = nullptr;

    void BuildAddressTree();
    void AddBusinessTrees();
    void SetupLists();
    void LoadNodeContacts(const std::string& id, int kind, const std::wstring& account);
    void AddSelectedMembers();
    void RemoveSelectedMembers();

protected:
    LPCTSTR GetWindowClassName() const override { return _T("CAddGroupMemberWnd"); }
    // The layout path already names the folder.
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("ZennortContacts/AddGroupContactWnd/AddGroupContactWnd.xml"); }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    void Confirm();

    CDirectoryUI* m_pTree = nullptr;
    CCustomListUI* m_pSource = nullptr;
    CCustomListUI* m_pSelected = nullptr;
    std::shared_ptr<CUpdateTree> m_pFiller;
    std::shared_ptr<Node> m_pCurrent;
};

} // namespace ZennortContactDll
