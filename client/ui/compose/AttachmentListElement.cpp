#include "client/ui/compose/AttachmentListElement.h"

#include "client/app/FileDialogs.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/ShareLinkInfo.h"
#include "client/ui/frame/UIText.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <cstring>
#include <strings.h>

using namespace DuiLib;

namespace {

uint64_t SizeOfText(const std::wstring& text)
{
    return std::wcstoull(text.c_str(), nullptr, 10);
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t sep = path.rfind(L'/');
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
}

// The skin's picture for the name's type, or the generic one when the type has none.
std::wstring TypeIcon(const std::wstring& name)
{
    std::wstring icon = CommonFunction::GetFileTypeIconPng(name);
    std::wstring full = std::wstring(CPaintManagerUI::GetResourcePath()) + icon;
    if (!CommonFunction::PathExistsW(full.c_str()))
        icon = L"Icon/File.png";
    return icon;
}

template <class Change> void WithChild(CContainerUI* tile, LPCTSTR name, Change change)
{
    if (CControlUI* c = tile->FindSubControl(name))
        change(c);
}

} // namespace

CAttachmentListElement::~CAttachmentListElement()
{
    UnbindTile(this);
}

LPVOID CAttachmentListElement::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, L"IContainer") == 0)
        return static_cast<IContainerUI*>(this);
    if (std::wcscmp(pstrName, L"CAttachmentListElement") == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

void CAttachmentListElement::SetSelected(bool selected)
{
    m_bSelected = selected;
    SetBkColor(selected ? kTileSelectedColor : kTileNormalColor);
}

void CAttachmentListElement::FillFromAttachment(const EmailAttachItem& record, const std::wstring& folder,
                                                bool large)
{
    m_attach = record;
    // A name from mail never leaves its folder.
    const std::wstring name = SafeAttachmentName(record.strFileName);
    m_strPath = folder + name;
    if (!large && !IsWebLink(record.strLocation)) {
        m_bLarge = false;
        if (m_attach.strFileSize.empty()) {
            uint64_t size = 0;
            CommonFunction::GetFileSize64(PathJoinW(record.strLocation, name), size);
            m_attach.strFileSize = std::to_wstring(size);
        }
    } else {
        CShareLinkInfo info;
        if (!info.Parse(record.strLocation)) {
            m_bLarge = true;
        } else {
            if (CommonFunction::PathExistsW(m_strPath.c_str()) && !IsInDownloadList(info.id)) {
                m_bLarge = false;
                m_attach.strLocation = FolderOf(m_strPath);
            } else {
                m_bLarge = true;
            }
            m_attach.strFileSize = info.size;
        }
    }
    ShowNameSizeAndTips(m_strPath);
}

void CAttachmentListElement::FillFromCloudFile(const EmailAttachItem& record, const std::wstring& path)
{
    m_attach = record;
    m_strPath = path;
    m_bLarge = IsWebLink(record.strLocation);
    if (m_bLarge) {
        CShareLinkInfo info;
        if (info.Parse(record.strLocation))
            m_attach.strFileSize = info.size;
    }
    ShowNameSizeAndTips(path + record.strFileName);
}

void CAttachmentListElement::ShowNameSizeAndTips(const std::wstring& existsPath)
{
    if (m_nMode == 3)
        WithChild(this, L"attachment_large_cancel", [](CControlUI* c) { c->SetVisible(true); });
    const std::wstring& name = m_attach.strFileName;
    WithChild(this, L"attachment_name", [&](CControlUI* c) { c->SetText(name.c_str()); });
    const std::wstring icon = TypeIcon(name);
    WithChild(this, L"attachment_icon", [&](CControlUI* c) { c->SetBkImage(icon.c_str()); });
    const std::wstring size = FormatFileSize(SizeOfText(m_attach.strFileSize));
    std::wstring info = size;
    if (m_bLarge && !CommonFunction::PathExistsW(existsPath.c_str()))
        info += UIText[10204];
    WithChild(this, L"attachment_Info", [&](CControlUI* c) {
        c->SetText(info.c_str());
        // A large tile never shows the read-only marker: its longer text takes that room.
        c->SetAttribute(L"pos", m_bLarge ? L"44,22,196,38" : L"44,22,172,38");
    });
    m_strToolTipTail = L"(" + size + L")";
    const std::wstring tip = name + m_strToolTipTail;
    for (LPCTSTR child : {L"attachment_name", L"attachment_icon", L"attachment_Info"})
        WithChild(this, child, [&](CControlUI* c) { c->SetToolTip(tip.c_str()); });
}

void CAttachmentListElement::ShowReadOnlyButton(bool show)
{
    WithChild(this, L"btnReadOnly", [&](CControlUI* c) { c->SetVisible(show); });
}

void CAttachmentListElement::UpdateReadOnlyButton(bool readOnly)
{
    bool show = false;
    m_attach.bReadOnly = false;
    if (!m_bLarge) {
        size_t dot = m_strPath.rfind(L'.');
        std::string ext = dot == std::wstring::npos ? std::string() : WideToUtf8(m_strPath.substr(dot + 1));
        if (ext.empty() || ext.find('/') != std::string::npos) {
        } else if (strcasecmp(ext.c_str(), "pdf") == 0) {
            m_attach.bReadOnly = readOnly;
            show = true;
        } else if (IsReaderExtension(ext)) {
            m_attach.bReadOnly = readOnly;
            show = m_nMode == 3 || readOnly;
        }
    }
    ShowReadOnlyButton(show);
    if (!show)
        return;
    const bool on = m_attach.bReadOnly;
    WithChild(this, L"btnReadOnly", [&](CControlUI* c) {
        c->SetBkImage(on ? L"ListAttach/btnReadOnlyY.png" : L"ListAttach/btnReadOnlyN.png");
        c->SetToolTip(UIText[on ? 10002 : 10003].c_str());
    });
}

void CAttachmentListElement::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        if (!m_bSelected)
            SetBkColor(kTileHoverColor);
        Invalidate();
        break;
    case UIEVENT_MOUSELEAVE:
        if (!m_bSelected)
            SetBkColor(kTileNormalColor);
        Invalidate();
        break;
    case UIEVENT_DBLCLICK:
        if (m_pManager)
            m_pManager->SendNotify(this, L"itemdbclick", event.wParam, event.lParam);
        break;
    case UIEVENT_RBUTTONDOWN:
        if (m_pManager)
            m_pManager->SendNotify(this, L"AttachItemRBtnClick", event.wParam, event.lParam);
        break;
    default:
        break;
    }
    CContainerUI::DoEvent(event);
}

CDuiString GetAttachmentElementName(CAttachmentListElement* tile)
{
    CControlUI* label = tile ? tile->FindSubControl(L"attachment_name") : nullptr;
    return label ? label->GetText() : CDuiString();
}

CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"ContainerAttach") == 0)
        return new CAttachmentListElement;
    return nullptr;
}
