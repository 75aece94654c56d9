// The modal picker of local files to upload: a folder tree of the personal
// folder, the computer's drives and the desktop beside a sortable file list.
// Its result is the chosen files' paths joined with "|".
#pragma once

#include "cloud/service/UlverinLocalFiles.h"
#include "platform/dui/UIlib.h"

#include <functional>
#include <string>
#include <vector>

class CCustomListUI;
class CDirectoryUI;
struct DirTreeNode;

// The folder the last picker returned from; the next one opens there.
extern std::wstring g_strBrowseLastFolder;
// Index of the last sorted column, shared with the panel's list (its name
// is g_strSortColumn).
extern int g_nSortColumn;

class CWndBrowseFile : public DuiLib::WindowImplBase
{
public:
    using DriveSource = std::function<std::vector<LocalDriveInfo>()>;
    explicit CWndBrowseFile(const std::wstring& computerName, DriveSource drives = ListLocalDrives);
    ~CWndBrowseFile() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndBrowseFile"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    const std::wstring& GetResult() const { return m_strResult; }
    // The picker whose window is open, if any.
    static CWndBrowseFile* Shown();
    const std::wstring& GetCurrentFolder() const { return m_strCurrentFolder; }
    CDirectoryUI* Tree() const { return m_pTree; }
    CCustomListUI* List() const { return m_pList; }

    void FillRoots();
    bool OpenPath(const std::wstring& path);
    void ShowDrives();
    void ShowFolder(const std::wstring& path);
    void SortList();
    bool CollectSelection();

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return L"Ulverin\\ulverinWndBrowseFile.xml"; }
    LRESULT ResponseCombinationKeyEvent(WPARAM wParam) override;

private:
    void AddHeaderItem(int textId, LPCTSTR name, int index, int width);
    void OnTreeClick(DuiLib::TNotifyUI& msg);
    void OnTreeSelect();
    void OnListActivate(DuiLib::CControlUI* row);
    void OpenListFolder(const std::wstring& path);
    void OnHeaderClick(DuiLib::TNotifyUI& msg);
    bool IsFolderRow(int row) const;
    DirTreeNode* NodeByRowName(const std::wstring& name) const;
    bool SelectNode(DirTreeNode* node);

    std::wstring m_strResult;
    std::wstring m_strComputerName;
    std::wstring m_strCurrentFolder;
    bool m_bAscending = true;
    DriveSource m_drives;
    CDirectoryUI* m_pTree = nullptr;
    CCustomListUI* m_pList = nullptr;
    DirTreeNode* m_pPersonal = nullptr;
};
