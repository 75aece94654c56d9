// The compose and detail windows the mail view opens, for itself and for the
// other panels. The detail window does not exist yet: its requests are noted.
#include "client/ui/mailview/EmailWnd.h"

#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/UIText.h"
#include "common/CommonFunction.h"
#include "common/Logger.h"

namespace {

void NoteUnopened(const wchar_t* operation)
{
    GetLogger(L"qvx")->Debug(L"%s: not available yet", operation);
}

} // namespace

void CEmailWnd::WriteMailWithCloudFiles(const std::vector<std::wstring>&, CWriteWnd**)
{
    NoteUnopened(L"WriteMailWithCloudFiles");
}

void CEmailWnd::WriteMailWithShareLinks(const std::vector<std::wstring>&)
{
    NoteUnopened(L"WriteMailWithShareLinks");
}

void CEmailWnd::OpenEmlFile(const std::wstring&)
{
    NoteUnopened(L"OpenEmlFile");
}

bool CEmailWnd::OpenMailDetail(int32_t)
{
    NoteUnopened(L"OpenMailDetail");
    return false;
}

void CEmailWnd::OnClickBtnMailWrite(const std::vector<std::wstring>& files, CEmailWnd* view,
                                    CWriteWnd** writeWnd)
{
    GetLogger(L"qvx")->Debug(L"EmailWndOpeners.cpp: OnClickBtnMailWrite");
    if (!view)
        view = g_pEmailWnd.load();
    if (view && !view->m_bSafeCenterLogin && !files.empty()) {
        uint64_t total = 0;
        for (const auto& f : files) {
            uint64_t size = 0;
            CommonFunction::GetFileSize64(f, size);
            total += size;
            if (total > 52428800ull) {
                HWND main = g_pFrame.load() ? g_pFrame.load()->GetHWND() : nullptr;
                if (g_pfnMailViewMessageBox)
                    g_pfnMailViewMessageBox(UIText[10308], main, UIText[10359], 1);
                break;
            }
        }
    }
    auto* wnd = new CWriteWnd;
    if (view)
        view->m_vecWriteWnds.push_back(wnd);
    wnd->CreateAndShow(L"写信");
    if (!files.empty())
        wnd->AddAttachmentFiles(files);
    if (writeWnd)
        *writeWnd = wnd;
}
