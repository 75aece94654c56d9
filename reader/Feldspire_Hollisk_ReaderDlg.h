// The reader's window: shows one file read-only, maximised, titled with the
// file's name. While it is not minimised every clipboard change is replaced
// by a warning, and keys and the right button never reach its controls.
#pragma once

#include "platform/docframe/OfficeFileShow.h"
#include "platform/dui/UIlib.h"
#include "reader/PictureArea.h"
#include "reader/ReaderFiles.h"
#include "reader/ReaderTexts.h"

#include <functional>
#include <string>

namespace reader {

extern const wchar_t kMessageCaption[];

class CFeldspire_Hollisk_ReaderDlg : public DuiLib::WindowImplBase
{
public:
    // commandLine as a started program sees it; skinFolder holds Reader.xml
    // and settingsFolder the extra-extension file (both default to the
    // program folder's places).
    explicit CFeldspire_Hollisk_ReaderDlg(std::wstring commandLine, std::wstring skinFolder = L"",
                                          std::wstring settingsFolder = L"");

    // Shows the window maximised and takes the command line: a missing path
    // closes the window after its message, else the file is opened next.
    void Start();

    // The hook library's calls, replaceable for tests.
    std::function<int(HWND)> setHook;
    std::function<void()> removeHook;
    // The window's end also ends the loop (the program's one window).
    bool quitOnEnd = true;
    // The suite's language flag (0 Chinese, 1 English), taken at Start.
    int language = 1;

    // What the clipboard holds while the window guards it.
    std::wstring WarningText() const { return m_texts[kTextClipboardWarning]; }
    FileType GetFileType() const { return m_nFileType; }
    const std::wstring& GetPath() const { return m_strPath; }
    bool IsHookEngaged() const { return m_bHookEngaged; }
    COffice_file_show* Framer() const { return m_pFramer; }
    DuiLib::CRichEditUI* TextBox() const { return m_pTextBox; }
    CPictureAreaUI* Picture() const { return m_pPicture; }

    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

protected:
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override { return L"Reader.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"Feldspire_Hollisk_ReaderDlg"; }
    void InitWindow() override;

private:
    void OpenFile();
    void OpenOffice();
    void OpenText();
    void OpenPicture();
    void ShowOnly(DuiLib::CControlUI* shown);
    void Layout();
    void GuardClipboard();
    void End();
    void Message(const std::wstring& text);

    bool m_bReady = false;
    bool m_bHookEngaged = false;
    bool m_bInChain = false;
    bool m_bEnded = false;
    FileType m_nFileType = kUnsupported;
    HWND m_hNextViewer = nullptr;
    std::wstring m_strCommandLine;
    std::wstring m_strPath;
    std::wstring m_strSkinFolder;
    std::wstring m_strSettingsFolder;
    Extensions m_extensions;
    ReaderTexts m_texts;
    COffice_file_show* m_pFramer = nullptr;
    DuiLib::CRichEditUI* m_pTextBox = nullptr;
    CPictureAreaUI* m_pPicture = nullptr;
};

} // namespace reader
