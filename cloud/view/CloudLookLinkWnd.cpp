/*
 * Shows the cached data of one cloud node in a window that changes nothing. The constructor keeps
 * the access path and loads the captions, InitWindow finds the controls and labels them, and the
 * window-init notification then runs Fill, which reads the row from the SQLite cache and puts it
 * into the fields. The order matters because Fill writes through the control pointers that
 * InitWindow stored. One file-wide pointer records the open window from InitWindow until its final
 * message.
 */
#include "cloud/view/CloudLookLinkWnd.h"

#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/view/controls/ControlTexts.h"
#include "common/UlverinCharConvert.h"

using namespace DuiLib;

namespace {

// 701 to 711, English until the resource library gives its own.
std::wstring g_texts[11] = {
    L"View links",   L"Close",        L"Basic information", L"Link address:", L"Size:",
    L"Create time:", L"Modify time:", L"Founders:",         L"Owner:",        L"OK",
    L"Close"};

CWndCloudLinkView* g_open = nullptr;

} // namespace

CWndCloudLinkView* CWndCloudLinkView::Innermost()
{
    return g_open;
}

void CWndCloudLinkView::OnFinalMessage(HWND hWnd)
{
    // A newer window may have replaced the pointer in its own InitWindow, so it is cleared only
    // while it still names this one.
    if (g_open == this)
        g_open = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
}

CWndCloudLinkView::CWndCloudLinkView(const std::wstring& accessPath)
    : m_accessPath(accessPath), m_node(std::make_shared<CloudFileCache>())
{
    // Entry i of g_texts belongs to text id 701 + i, so the last entry, index 10, is 711.
    // InitWindow relies on the same order for its control names.
    int ids[11];
    for (int i = 0; i < 11; ++i)
        ids[i] = 701 + i;
    ReloadControlTexts(g_texts, ids, 11);
}

void CWndCloudLinkView::InitWindow()
{
    g_open = this;
    CPaintManagerUI& pm = m_PaintManager;
    m_fileName = pm.FindControl(L"ulverin_filename_edit");
    m_linkAddress = pm.FindControl(L"ulverin_linkaddress_edit");
    m_size = pm.FindControl(L"ulverin_size_edit");
    m_creation = pm.FindControl(L"ulverin_creation_edit");
    m_modification = pm.FindControl(L"ulverin_modification_edit");
    m_creater = pm.FindControl(L"ulverin_creater_edit");
    m_owner = pm.FindControl(L"ulverin_owner_edit");
    const wchar_t* const names[11] = {L"ulverin_title",       L"ulverin_closebtn", L"ulverin_optBasicInfo",
                                      L"ulverin_linkaddress", L"ulverin_size",     L"ulverin_createtime",
                                      L"ulverin_modifytime",  L"ulverin_founders", L"ulverin_owner",
                                      L"ulverin_okbtn",       L"ulverin_cancelbtn"};
    for (int i = 0; i < 11; ++i) {
        CControlUI* c = pm.FindControl(names[i]);
        if (!c)
            continue;
        // Index 1 is the close button, whose text becomes a tooltip instead of a caption.
        if (i == 1)
            c->SetToolTip(g_texts[i].c_str());
        else
            c->SetText(g_texts[i].c_str());
    }
    // A colour of 0 counts as not set and leaves the title as the skin has it.
    if (auto* title = static_cast<CLabelUI*>(pm.FindControl(L"ulverin_title")))
        if (const DWORD color = GetControlSkinColor())
            title->SetTextColor(color);
}

LRESULT CWndCloudLinkView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Swallowing the double-click on the caption keeps the default handling from maximizing the
    // window.
    if (msg == WM_NCLBUTTONDBLCLK)
        return 0;
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CWndCloudLinkView::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        Fill();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::wstring name = msg.pSender->GetName().GetData();
        if (name == L"ulverin_closebtn" || name == L"ulverin_cancelbtn")
            Close(2);
        else if (name == L"ulverin_okbtn")
            Close(1);
    }
    WindowImplBase::Notify(msg);
}

void CWndCloudLinkView::Fill()
{
    CUlverinCharConvert convert;
    CSqliteCloudStorage::SelectRowByAccessPath(*m_node, convert.WideToMbs(m_accessPath));
    const CCloudFileInfo& info = m_node->m_info;
    // An empty id means that no row was loaded, so the fields keep what the skin gave them.
    if (info.id.empty())
        return;
    const std::wstring name = convert.MbsToWide(info.name);
    // The first letter of the id picks the icon: an id starting with 'd' gets the shell icon for
    // its name, any other the folder picture. Reading id[0] relies on the empty check above.
    if (CControlUI* icon = m_PaintManager.FindControl(L"ulverin_labBigIcon"))
        icon->SetBkImage(info.id[0] != 'd' ? L"Ulverin\\UlverinWnd\\Big_Folder.png"
                                           : GetCachedShellIconPath(name, true).c_str());
    const std::pair<CControlUI*, std::wstring> fields[] = {
        {m_fileName, name},
        {m_linkAddress, convert.MbsToWide(info.path)},
        {m_size, convert.MbsToWide(info.viewSize)},
        {m_creation, FormatNodeDate(info.createDate)},
        {m_modification, FormatNodeDate(info.operatorDate)},
        {m_creater, convert.MbsToWide(info.createId)},
        {m_owner, convert.MbsToWide(info.ownerId)},
    };
    for (const auto& [edit, text] : fields)
        if (edit)
            edit->SetText(text.c_str());
}
