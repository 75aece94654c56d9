// The mail import wizard: page one chooses .eml files, page two the target
// folder of an account and whether to upload, then a worker imports the
// files one by one with a report line each.
#pragma once

#include "client/ui/small/SmallDialog.h"

#include <memory>
#include <string>
#include <vector>

class CMailBoxTree;
class CMultiLineEditUI;
struct ImportJob;

class CImportWnd : public CSmallDialog
{
public:
    CImportWnd();
    ~CImportWnd() override;

    // Creates, centres and runs the wizard over parent: 1 after "Complete",
    // 2 cancelled, 8 closed.
    static int Run(HWND parent);

    // The wizard open now (it is modal), or null.
    static CImportWnd* Showing();

    // An import worker of this window has not finished yet.
    bool IsImporting() const { return m_job != nullptr; }

    // Starts the worker on the files; the wizard's Ok does, once its choices hold.
    void StartImport(std::vector<std::wstring> files, std::wstring account, std::wstring folder, bool upload);

    // What the worker reports, on the user-interface thread.
    void AppendReport(const std::wstring& text);
    void OnImportDone();

protected:
    LPCTSTR GetWindowClassName() const override { return L"ImportWnd"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"Import/Import.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    // Copies the mail view's accounts and folders; preselects its folder.
    void FillTree();
    void ShowPage(bool first);
    void OnOk();
    // Stops a running worker after the file in hand; it reports nowhere.
    void LeaveImport();
    void SetText(const wchar_t* name, const std::wstring& text);

    std::vector<std::wstring> m_vecFiles;
    CMailBoxTree* m_pTree = nullptr;
    CMultiLineEditUI* m_pProgress = nullptr;
    DuiLib::CControlUI* m_pOkBtn = nullptr;
    DuiLib::CControlUI* m_pSelectBtn = nullptr;
    DuiLib::COptionUI* m_pUpload = nullptr;
    std::shared_ptr<ImportJob> m_job;
};
