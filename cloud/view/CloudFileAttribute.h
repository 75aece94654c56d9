// The modal properties window of one cloud file or folder: basic
// information from the node cache with an editable remark, the node's
// history log and, for files, its version list with a download per version.
#pragma once

#include "cloud/service/CloudRecords.h"
#include "platform/dui/UIlib.h"

#include <memory>
#include <string>

class CListContainerElementUIEx;

class CWndCloudFileAttribute : public DuiLib::WindowImplBase
{
public:
    // accessPath: "|"-separated account, space letter, root id, folder ids,
    // node id. location: the row name in the current language.
    CWndCloudFileAttribute(const std::wstring& accessPath, HWND hostWnd, const std::wstring& location,
                           const std::wstring& displayPath, const std::wstring& sizeText);
    ~CWndCloudFileAttribute() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndCloudFileAttribute"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Ulverin/ulverinWndCloudFileAttribute.xml"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR cls) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // The window shown now, or null (it is modal: one at a time).
    static CWndCloudFileAttribute* Shown();

    bool LogsLoaded() const { return m_logsLoaded; }
    bool VersionsLoaded() const { return m_versionsLoaded; }
    bool EditingRemark() const { return m_editingRemark; }

private:
    void FillHistoryLog();
    void FillVersions();
    void DownloadVersion(DuiLib::TNotifyUI& msg);
    void OnRemarkButton();
    // Ends an edit of the remark and stores a changed text.
    void SaveRemark();
    void SetTexts();

    HWND m_hostWnd = nullptr;
    std::wstring m_sizeText;
    std::wstring m_displayPath;
    bool m_logsLoaded = false;
    bool m_versionsLoaded = false;
    // The remark's mode is the window's own, not read back from a caption.
    bool m_editingRemark = false;
    wchar_t m_account[260] = {};
    wchar_t m_nodeId[260] = {};
    wchar_t m_location[260] = {};
    std::wstring m_accessPath;
    std::shared_ptr<CloudFileCache> m_node;

    DuiLib::CEditUI* m_pFileName = nullptr;
    DuiLib::CEditUI* m_pLocation = nullptr;
    DuiLib::CEditUI* m_pSize = nullptr;
    DuiLib::CEditUI* m_pCreation = nullptr;
    DuiLib::CEditUI* m_pModification = nullptr;
    DuiLib::CEditUI* m_pCreator = nullptr;
    DuiLib::CEditUI* m_pOwner = nullptr;
    DuiLib::CListUI* m_pLogList = nullptr;
    DuiLib::CRichEditUI* m_pRemark = nullptr;
    DuiLib::CButtonUI* m_pRemarkButton = nullptr;
    DuiLib::CListUI* m_pVersionList = nullptr;
    DuiLib::COptionUI* m_pOptBasic = nullptr;
    DuiLib::COptionUI* m_pOptLogs = nullptr;
    DuiLib::COptionUI* m_pOptVersions = nullptr;
    std::unique_ptr<DuiLib::CDialogBuilder> m_rowBuilder;
};

// The English texts of the service's history log (language flag 1); other
// values stay as sent.
std::wstring TranslateHistorySource(const std::wstring& source);
std::wstring TranslateHistoryEvent(const std::wstring& event);
// A row name with its top captions in the current language (0 Chinese,
// 1 English); the window's location text.
std::wstring LocalizedRowName(const std::wstring& name, int language);
