#include "client/ui/compose/AttachmentTransfer.h"

#include "client/app/FileDialogs.h"
#include "client/transfer/TransferStatus.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/frame/UIText.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "platform/grellin/Grellin.h"

using namespace DuiLib;

namespace {

struct Snapshot
{
    int status = 0, stage = 0, percent = 0;
    uint64_t size = 0;
    std::string file;
};

Snapshot Read(const std::shared_ptr<CGrellinPacket>& p)
{
    std::lock_guard<CMYLock> hold(p->m_lock);
    return {p->m_nPacketStatus, p->m_nPacketStage, p->m_nPercent, p->m_nFileSize, p->m_strFullFileName};
}

CControlUI* Child(CAttachmentListElement* tile, LPCTSTR name)
{
    return tile->FindSubControl(name);
}

void Show(CAttachmentListElement* tile, LPCTSTR name, bool visible)
{
    if (CControlUI* c = Child(tile, name))
        c->SetVisible(visible);
}

void Check(CAttachmentListElement* tile, bool checked)
{
    if (auto* box = static_cast<CCheckBoxUI*>(Child(tile, L"attachment_is")))
        box->SetCheck(checked, false);
}

void SetInfo(CAttachmentListElement* tile, const std::wstring& text)
{
    if (CControlUI* c = Child(tile, L"attachment_Info"))
        c->SetText(text.c_str());
}

void ShowPercent(CAttachmentListElement* tile, int percent)
{
    if (auto* bar = static_cast<CProgressUI*>(Child(tile, L"ProgressDemo1"))) {
        bar->SetVisible(true);
        bar->SetValue(percent);
    }
}

std::wstring FormattedSize(CAttachmentListElement* tile)
{
    return FormatFileSize(std::wcstoull(tile->m_attach.strFileSize.c_str(), nullptr, 10));
}

void ReplaceFirst(std::wstring& text, const std::wstring& word, const std::wstring& by)
{
    const size_t at = text.find(word);
    if (at != std::wstring::npos && !word.empty())
        text.replace(at, word.size(), by);
}

// The transfer texts may be loaded in the other language than the tiles'.
void IntoCurrentLanguage(std::wstring& text)
{
    static const wchar_t* chinese[] = {L"检查秒传", L"上传完成", L"暂停"};
    static const wchar_t* english[] = {L"Check pass", L"Upload to complete", L"Stop"};
    static const unsigned ids[] = {10101, 10102, 10001};
    const wchar_t** words = g_nLanguage.load() == 1 ? chinese : english;
    for (int i = 0; i < 3; ++i)
        ReplaceFirst(text, words[i], UIText[ids[i]]);
}

// A finished transfer hides its bar and switch; a stopped one shows the
// switch unchecked.
void ShowDone(CAttachmentListElement* tile)
{
    Show(tile, L"ProgressDemo1", false);
    Show(tile, L"attachment_is", false);
}

void ShowStopped(CAttachmentListElement* tile)
{
    Show(tile, L"attachment_is", true);
    Check(tile, false);
}

void ShowLargeLook(CAttachmentListElement* tile)
{
    SetInfo(tile, FormattedSize(tile) + UIText[10204]);
}

} // namespace

bool UpdateElementUpload(CAttachmentListElement* tile, const std::shared_ptr<CGrellinPacket>& packet,
                         bool showRemove)
{
    if (!tile || !packet)
        return true;
    const Snapshot s = Read(packet);
    Show(tile, L"attachment_is", true);
    Show(tile, L"attachment_large_cancel", showRemove);
    std::wstring text = GetTransferStatusText(packet);
    IntoCurrentLanguage(text);
    if (text.find(L'%') == std::wstring::npos && text.find(L"complete") == std::wstring::npos)
        text += L"(" + FormatFileSize(s.size) + L")";
    SetInfo(tile, text);
    switch (s.status) {
    case PACKET_STATUS_RUNNING:
        if (s.stage == 1) {
            Show(tile, L"ProgressDemo1", false);
            Check(tile, true);
        } else if (s.stage == 2) {
            ShowPercent(tile, s.percent);
            Check(tile, true);
        } else {
            DebugTraceW(L"UpdateElementUpload,sptrPacket->m_nPacketStage未赋值\n");
        }
        break;
    case PACKET_STATUS_SUCCESS:
        ShowDone(tile);
        break;
    case PACKET_STATUS_PAUSED:
    case PACKET_STATUS_ABORTED:
    case PACKET_STATUS_FAILED:
        ShowStopped(tile);
        break;
    default:
        break;
    }
    return true;
}

bool UpdateElementUploadAborted(CAttachmentListElement* tile)
{
    if (!tile)
        return true;
    for (LPCTSTR name : {L"attachment_is", L"attachment_large_cancel", L"ProgressDemo1"})
        Show(tile, name, false);
    ShowLargeLook(tile);
    const std::wstring& name = tile->m_attach.strFileName;
    if (CControlUI* c = Child(tile, L"attachment_name"))
        c->SetText(name.c_str());
    tile->m_strToolTipTail = L"(" + FormattedSize(tile) + L")";
    const std::wstring tip = name + tile->m_strToolTipTail;
    for (LPCTSTR child : {L"attachment_name", L"attachment_icon", L"attachment_Info"})
        if (CControlUI* c = Child(tile, child))
            c->SetToolTip(tip.c_str());
    return true;
}

bool UpdateElementDownload(CAttachmentListElement* tile, const std::shared_ptr<CGrellinPacket>& packet)
{
    if (!tile || !packet)
        return true;
    const Snapshot s = Read(packet);
    if (CControlUI* c = Child(tile, L"attachment_is"); c && !c->IsVisible())
        c->SetVisible(true);
    std::wstring text;
    if (s.status == PACKET_STATUS_SUCCESS) {
        tile->m_bLarge = false;
        tile->m_strPath = CommonFunction::MbsToWide(s.file);
        const size_t sep = tile->m_strPath.rfind(L'/');
        tile->m_attach.strLocation = sep == std::wstring::npos ? std::wstring() : tile->m_strPath.substr(0, sep + 1);
        text = FormattedSize(tile);
    } else if (s.status == PACKET_STATUS_RUNNING || s.status == PACKET_STATUS_WAITING) {
        text = GetTransferStatusText(packet);
    } else {
        text = UIText[10001];
    }
    SetInfo(tile, text);
    switch (s.status) {
    case PACKET_STATUS_RUNNING:
        ShowPercent(tile, s.percent);
        Check(tile, true);
        break;
    case PACKET_STATUS_SUCCESS:
        ShowDone(tile);
        break;
    case PACKET_STATUS_PAUSED:
    case PACKET_STATUS_FAILED:
        ShowStopped(tile);
        break;
    case PACKET_STATUS_ABORTED:
        ShowDone(tile);
        ShowLargeLook(tile);
        break;
    default:
        break;
    }
    return true;
}

bool OnAttachmentUploadPacket(const std::shared_ptr<CGrellinPacket>& packet, CAttachmentListElement* tile,
                              bool removeOnAbort, CContainerUI* list)
{
    if (!packet || !tile)
        return false;
    if (Read(packet).status == PACKET_STATUS_ABORTED) {
        if (removeOnAbort)
            return list && list->Remove(tile);
        UpdateElementUploadAborted(tile);
        return false;
    }
    UpdateElementUpload(tile, packet, removeOnAbort);
    return true;
}

void OnAttachmentDownloadPacket(const std::shared_ptr<CGrellinPacket>& packet, int which)
{
    if (!packet)
        return;
    void* ref;
    {
        std::lock_guard<CMYLock> hold(packet->m_lock);
        ref = which == 2 ? packet->m_pTile : which == 1 ? packet->m_pTile2 : nullptr;
    }
    if (ref)
        UpdateElementDownload(static_cast<CAttachmentListElement*>(ref), packet);
}
