// The modal share window of the selected cloud nodes: a choice between
// sharing with colleagues picked in the organisation tree and sharing by a
// link, which can then be copied, passed to a micro-blog share page or
// handed to the host for a new mail.
#pragma once

#include "platform/dui/UIlib.h"
#include "records/PanelMessages.h"

#include <string>
#include <vector>

namespace FriendShare {
class CCustomTreeUI;
struct ShareTreeNode;
} // namespace FriendShare

// Sent to the host window: lParam a std::vector<std::wstring>* of
// "link|name" entries, read during the send.
constexpr UINT UM_WRITE_MAIL_WITH_SHARE_LINKS = kMsgWriteWithShareLinks;

class CWndCloudFileShare : public DuiLib::WindowImplBase
{
public:
    // ids, names and sizes of the nodes, each joined with ",".
    CWndCloudFileShare(HWND host, const std::wstring& account, const std::wstring& nodeIds,
                       const std::wstring& names, const std::wstring& sizes);

    LPCTSTR GetWindowClassName() const override { return L"CloudFileShareBox"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR cls) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    // The window of this kind that is open, if any.
    static CWndCloudFileShare* Innermost();

    const std::wstring& ShareId() const { return m_shareId; }
    FriendShare::CCustomTreeUI* OrgTree() const { return m_orgTree; }
    // The address the micro-blog item opens for the link; empty when the
    // deployment's page is not an http(s) address.
    static std::wstring MicroBlogAddress(bool tencent, const std::wstring& link);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return L"Ulverin\\ulverinCloudFileShareBox.xml"; }

private:
    void ShowPage(DuiLib::CControlUI* page);
    // "open", "download" joined with ","; 7, 30 or 0 days.
    std::wstring Rights(const wchar_t* prefix);
    int Days(const wchar_t* prefix);
    std::wstring LinkText();
    void CreateLink(DuiLib::CControlUI* button);
    void ShowShareMenu(DuiLib::TNotifyUI& msg);
    void OnMenuCommand(const std::wstring& name);
    void EmailShare();
    void FillOrgTree();
    void AddOrgLevel(FriendShare::ShareTreeNode* parent, const std::wstring& departmentId);
    void LoadNextLevel(FriendShare::ShareTreeNode* node);
    void OnTreeClick(DuiLib::TNotifyUI& msg);
    void ShareWithColleagues();
    void CloseMenu();

    HWND m_hostWnd;
    DuiLib::CControlUI* m_choosePage = nullptr;
    DuiLib::CControlUI* m_friendPage = nullptr;
    DuiLib::CControlUI* m_linkPage = nullptr;
    FriendShare::CCustomTreeUI* m_orgTree = nullptr;
    std::wstring m_shareId;
    std::wstring m_account;
    std::wstring m_nodeIds;
    std::wstring m_names;
    std::wstring m_sizes;
};
