#include "reader/Feldspire_Hollisk_ReaderDlg.h"
#include "reader/Feldspire_Hollisk_ReaderDlgMessages.h"

#include "platform/mossbeck/Mossbeck.h"

#include <cwchar>

using namespace DuiLib;

namespace reader {

const wchar_t kMessageCaption[] = L"Feldspire_Hollisk_Reader";


CFeldspire_Hollisk_ReaderDlg::CFeldspire_Hollisk_ReaderDlg(std::wstring commandLine, std::wstring skinFolder,
                                                           std::wstring settingsFolder)
    : setHook(SetHook), removeHook(RemoveHook), m_strCommandLine(std::move(commandLine)),
      m_strSkinFolder(std::move(skinFolder)), m_strSettingsFolder(std::move(settingsFolder))
{
    if (m_strSkinFolder.empty())
        m_strSkinFolder = std::wstring(CPaintManagerUI::GetInstancePath()) + L"../skin/Reader/";
    if (m_strSettingsFolder.empty())
        m_strSettingsFolder = CPaintManagerUI::GetInstancePath();
}

CDuiString CFeldspire_Hollisk_ReaderDlg::GetSkinFolder()
{
    return CDuiString(m_strSkinFolder.c_str());
}

CControlUI* CFeldspire_Hollisk_ReaderDlg::CreateControl(LPCTSTR pstrClass)
{
    std::wstring cls = pstrClass;
    if (cls == L"Office_file_show")
        return new COffice_file_show;
    if (cls == L"Picture")
        return new CPictureAreaUI;
    return nullptr;
}

void CFeldspire_Hollisk_ReaderDlg::InitWindow()
{
    // A normal framed window: caption, system menu, sizing, minimise and maximise.
    LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    ::SetWindowLong(m_hWnd, GWL_STYLE,
                    static_cast<LONG>(static_cast<DWORD>(style) | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    m_hNextViewer = SetClipboardViewer(m_hWnd);
    m_bInChain = true;
    m_pFramer = static_cast<COffice_file_show*>(m_PaintManager.FindControl(L"framer"));
    m_pTextBox = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"textbox"));
    m_pPicture = static_cast<CPictureAreaUI*>(m_PaintManager.FindControl(L"picture"));
    ShowOnly(nullptr);
    m_bReady = true;
}

void CFeldspire_Hollisk_ReaderDlg::Start()
{
    m_texts.Load(language);
    ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
    m_strPath = ParseCommandLine(m_strCommandLine);
    if (m_strPath.empty()) {
        Message(m_texts[kTextNoFile]);
        ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
        return;
    }
    m_extensions.AddFromSettings(m_strSettingsFolder + L"Feldspire_Hollisk_ExtraSuffix.ini");
    ::PostMessage(m_hWnd, kOpenFileMessage, 0, 0);
}

void CFeldspire_Hollisk_ReaderDlg::Message(const std::wstring& text)
{
    ::MessageBox(m_hWnd, text.c_str(), kMessageCaption, MB_OK);
}

void CFeldspire_Hollisk_ReaderDlg::ShowOnly(CControlUI* shown)
{
    for (CControlUI* c : {static_cast<CControlUI*>(m_pFramer), static_cast<CControlUI*>(m_pTextBox),
                          static_cast<CControlUI*>(m_pPicture)})
        if (c)
            c->SetVisible(c == shown);
}

void CFeldspire_Hollisk_ReaderDlg::OpenFile()
{
    std::wstring name = FileNameOf(m_strPath);
    if (!name.empty())
        ::SetWindowText(m_hWnd, name.c_str());
    m_nFileType = DetectFileType(m_strPath, m_extensions);
    switch (m_nFileType) {
    case kUnsupported:
        Message(m_texts[kTextUnsupported] + m_strPath);
        return;
    case kOffice:
        ShowOnly(m_pFramer);
        Layout();
        OpenOffice();
        break;
    case kText:
        ShowOnly(m_pTextBox);
        Layout();
        OpenText();
        break;
    case kPicture:
        ShowOnly(m_pPicture);
        OpenPicture();
        break;
    }
}

void CFeldspire_Hollisk_ReaderDlg::OpenOffice()
{
    if (!setHook || setHook(m_hWnd) != 0) {
        Message(m_texts[kTextHookFailed]);
        return;
    }
    m_bHookEngaged = true;
    COffice_file_show::RemoveStaleWorkFolders(m_strPath.substr(0, m_strPath.rfind(L'/') + 1));
    if (IsPresentation(m_strPath))
        m_pFramer->PutPresentation(true);
    // A missing converter is the machine's fault, anything else the file's.
    if (!m_pFramer->Open(m_strPath, true))
        Message(m_texts[m_pFramer->GetLastError() == COffice_file_show::kNoConverter ? kTextNoOfficeProgram
                                                                                     : kTextDamaged]);
}

void CFeldspire_Hollisk_ReaderDlg::OpenText()
{
    std::wstring text;
    switch (ReadTextFile(m_strPath, text)) {
    case kTextCannotOpen:
        Message(m_texts[kTextOpenFailed] + m_strPath);
        return;
    case kTextTooLarge:
        Message(m_texts[kTextFileTooLarge]);
        return;
    case kTextNoMemory:
        Message(m_texts[kTextOutOfMemory]);
        return;
    case kTextReadError:
        Message(m_texts[kTextReadFailed]);
        return;
    case kTextOk:
        break;
    }
    m_pTextBox->SetText(text.c_str());
    // The box leaves its caret at the end of a new text; a file is read from its start.
    m_pTextBox->SetSel(0, 0);
}

void CFeldspire_Hollisk_ReaderDlg::OpenPicture()
{
    if (!m_pPicture->Load(m_strPath)) {
        Message(m_texts[kTextPictureFailed]);
        return;
    }
    Layout();
}

void CFeldspire_Hollisk_ReaderDlg::Layout()
{
    if (!m_bReady)
        return;
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    // The children float: their place is their "pos", kept over relayouts.
    auto place = [](CControlUI* c, const RECT& r) {
        wchar_t pos[80];
        swprintf(pos, 80, L"%ld,%ld,%ld,%ld", static_cast<long>(r.left), static_cast<long>(r.top),
                 static_cast<long>(r.right), static_cast<long>(r.bottom));
        c->SetAttribute(L"pos", pos);
        c->SetPos(r);
    };
    switch (m_nFileType) {
    case kOffice:
        place(m_pFramer, rc);
        break;
    case kText:
        place(m_pTextBox, rc);
        break;
    case kPicture:
        place(m_pPicture, FitPicture({rc.right - rc.left, rc.bottom - rc.top}, m_pPicture->GetPictureSize()));
        break;
    case kUnsupported:
        break;
    }
    m_PaintManager.Invalidate(rc);
}

void CFeldspire_Hollisk_ReaderDlg::GuardClipboard()
{
    if (::IsIconic(m_hWnd))
        return; // other programs may copy while every reader is minimised
    // Leaving the warning alone when it is already there keeps the guard from
    // answering its own change, and two readers from answering each other.
    const std::wstring warning = WarningText();
    std::wstring now;
    if (DuiGetClipboardText(now) && now == warning)
        return;
    // The copy read may have been made after a minimise this window has not
    // heard of yet (a late change report): the window manager is asked.
    if (DuiIsIconicNow(m_hWnd))
        return;
    DuiSetClipboardText(warning.c_str());
}

void CFeldspire_Hollisk_ReaderDlg::End()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_bHookEngaged && removeHook)
        removeHook();
    m_bHookEngaged = false;
    if (m_bInChain)
        ChangeClipboardChain(m_hWnd, m_hNextViewer);
    m_bInChain = false;
}

LRESULT CFeldspire_Hollisk_ReaderDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    // The input filter: nothing typed and no right button reaches a control,
    // so there is no copy, save, print or context menu. System keys pass.
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_CONTEXTMENU:
        return 0;
    case WM_DRAWCLIPBOARD:
        GuardClipboard();
        return 0;
    case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(wParam) == m_hNextViewer)
            m_hNextViewer = reinterpret_cast<HWND>(lParam);
        return 0;
    case kOpenFileMessage:
        OpenFile();
        return 0;
    case WM_DESTROY:
        End();
        break;
    default:
        break;
    }
    LRESULT r = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    if (uMsg == WM_SIZE)
        Layout();
    return r;
}

void CFeldspire_Hollisk_ReaderDlg::OnFinalMessage(HWND hWnd)
{
    End();
    WindowImplBase::OnFinalMessage(hWnd);
    if (quitOnEnd)
        ::PostQuitMessage(0);
}

} // namespace reader
