// One attachment tile of the attachment tile list: type icon, name, size or
// transfer state, progress, read-only marker and remove buttons, built from
// "ListAttach/Attachment.xml" (root class "ContainerAttach").
#pragma once

#include "common/EmailAttachItem.h"
#include "platform/dui/UIlib.h"

#include <memory>
#include <string>

class CGrellinPacket;

// Backgrounds of a tile.
inline constexpr DWORD kTileHoverColor = 0xFFEBF7FF;
inline constexpr DWORD kTileNormalColor = 0xFFFFFFFF;
inline constexpr DWORD kTileSelectedColor = 0xFFD7F0FF;

class CAttachmentListElement : public DuiLib::CContainerUI
{
public:
    // A tile that goes lets go of its transfer, which keeps running.
    ~CAttachmentListElement() override;
    LPCTSTR GetClass() const override { return L"CAttachmentListElement"; }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // A received attachment or a local file; folder ends with a separator.
    void FillFromAttachment(const EmailAttachItem& record, const std::wstring& folder, bool large);
    // A cloud-disk file of the compose window; path is the descriptor's link.
    void FillFromCloudFile(const EmailAttachItem& record, const std::wstring& path);
    void UpdateReadOnlyButton(bool readOnly);
    void ShowReadOnlyButton(bool show);
    std::wstring GetPath() const { return m_strPath; }

    // Sets the selected flag and the matching background.
    void SetSelected(bool selected);

    std::shared_ptr<CGrellinPacket> m_sptrPacket;
    EmailAttachItem m_attach;
    std::wstring m_strToolTipTail;
    int m_nMode = 0;
    std::wstring m_strPath;
    bool m_bLarge = false;
    int m_nIndex = 0;
    bool m_bSelected = false;

private:
    void ShowNameSizeAndTips(const std::wstring& existsPath);
};

// The text of the tile's "attachment_name" label.
DuiLib::CDuiString GetAttachmentElementName(CAttachmentListElement* tile);

// Turns the layout's root class "ContainerAttach" into a tile.
class CDialogBuilderCallbackEx : public DuiLib::IDialogBuilderCallback
{
public:
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
};
