// The properties dialogs of a file and of a folder: name, type, location,
// size, times and the read-only mark (for a folder, of every file below it).
// The folder's size is counted by a worker that reports to the dialog.
#pragma once

#include "platform/dui/UIlib.h"

#include <ctime>
#include <string>

class CThreadCalculateFolderSize;

// "2026/1/5 ，9:03:07" (texts 3218-3220, local time); dateOnly drops the time of day.
std::wstring PropertyTimeText(time_t when, bool dateOnly = false);
// Display path of the item without its last component ("Duva ziz\Security folder/a").
std::wstring PropertyLocationText(const std::wstring& path);
// Sets or clears the owner's write bit of every file below folder (links
// neither changed nor followed; folders keep theirs). False when a file refused.
bool SetFilesReadOnlyBelow(const std::wstring& folder, bool readOnly);

class CWndFileAttribute : public DuiLib::WindowImplBase
{
public:
    explicit CWndFileAttribute(const std::wstring& path);
    ~CWndFileAttribute() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndFileAttribute"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Tamsick/FileAttributeSkin.xml"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The dialog open now, or null (it is modal).
    static CWndFileAttribute* Shown();
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

private:
    void Fill();
    void Apply();

    std::wstring m_path;
    bool m_readOnly = false;
};

class CWndFolderAtrribute : public DuiLib::WindowImplBase
{
public:
    explicit CWndFolderAtrribute(const std::wstring& path);
    ~CWndFolderAtrribute() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndFolderAtrribute"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Tamsick/FolderAttributeSkin.xml"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    static CWndFolderAtrribute* Shown();
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    CThreadCalculateFolderSize* Worker() const { return m_worker; }

private:
    void Fill();
    void Apply();
    void StopWorker();

    std::wstring m_path;
    bool m_readOnly = false;
    bool m_untouched = true;
    CThreadCalculateFolderSize* m_worker = nullptr;
};
