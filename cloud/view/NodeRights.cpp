/*
 * Answers what may be done with a cloud node and shows the answer as footer buttons. GetNodeRights
 * takes the mask from the SQLite cache or asks the service and stores the reply; GetPasteRights
 * instead derives a small mask from the folder's rights list and the clipboard. LayoutMenuButtons
 * then walks the RightCommands table to turn a mask into buttons, and MenuHeightForMask sizes a
 * menu for it.
 */
#include "cloud/view/NodeRights.h"

#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "common/CommonFunction.h"

#include <algorithm>
#include <bitset>

using namespace DuiLib;

CloudClipboard& TheCloudClipboard()
{
    static CloudClipboard clipboard;
    return clipboard;
}

int GetNodeRights(const std::wstring& access, int viewKind)
{
    CloudFileCache row;
    CSqliteCloudStorage::SelectRowByAccessPath(row, CommonFunction::UnicodeToUtf8(access));
    if (row.m_strAccessPath.empty())
        return 0;
    // 0 doubles as "not asked yet", so only a nonzero mask is answered from the cache.
    if (row.m_info.nodeRights != 0)
        return row.m_info.nodeRights;
    if (viewKind == 11)
        return 0;
    // The account is the part of the access path before the first bar.
    CUlverinRequestInterface request(access.substr(0, access.find(L'|')));
    const int rights = request.GetButtons(viewKind, CommonFunction::Utf8ToUnicode(row.m_info.id),
                                          CommonFunction::Utf8ToUnicode(row.m_info.rid));
    row.m_info.nodeRights = rights;
    CSqliteCloudStorage::InsertRow(row);
    return rights;
}

static bool ListsUpload(const CloudFileCache& row)
{
    // Reads the list of right names, not the nodeRights mask, so no request is made; a node
    // missing from the cache lists nothing and gives false.
    return std::find(row.m_info.rh.begin(), row.m_info.rh.end(), "upload") != row.m_info.rh.end();
}

bool CanUploadInto(const std::wstring& access)
{
    CloudFileCache row;
    CSqliteCloudStorage::SelectRowByAccessPath(row, CommonFunction::UnicodeToUtf8(access));
    return ListsUpload(row);
}

int GetPasteRights(const CloudClipboard& clipboard, const std::wstring& currentAccess)
{
    if (!CanUploadInto(currentAccess))
        return 0;
    // The account leads the access path; a display path may name any account in a folder's name.
    if (clipboard.state != 0 && currentAccess.substr(0, currentAccess.find(L'|')) == clipboard.account)
        return kRightUpload | kRightPaste;
    return kRightUpload;
}

const std::vector<RightCommand>& RightCommands()
{
    // The order matters: it fixes the buttons' places and which commands drop out when more than
    // twelve bits are set. With all fourteen set, kRightViewLink and kRightCancelShare get no
    // button.
    static const std::vector<RightCommand> table = {
        {kRightUpload, 110, 57, 110, L"ulverin_MenuUpload", false},
        {kRightOpen, 111, 57, 111, L"ulverin_MenuOpen", false},
        {kRightSend, 112, 57, 112, L"MenuWriteMail", true},
        {kRightDownload, 113, 57, 113, L"MenuDownload", false},
        {kRightMoveTo, 114, 57, 134, L"ulverin_MenuCut", false},
        {kRightCopyTo, 115, 57, 135, L"ulverin_MenuCopy", false},
        {kRightRemove, 116, 57, 195, L"ulverin_MenuDelete", false},
        {kRightRename, 117, 69, 136, L"ulverin_MenuRename", false},
        {kRightProperty, 118, 57, 118, L"ulverin_MenuAttribute", false},
        {kRightShare, 119, 57, 119, L"ulverin_MenuShare", true},
        {kRightRestore, 130, 57, 130, L"MenuRestoreFile", false},
        {kRightShiftDelete, 129, 81, 129, L"MenuCompleteDelete", false},
        {kRightViewLink, 127, 81, 0, nullptr, false},
        {kRightCancelShare, 128, 81, 0, nullptr, false},
    };
    return table;
}

std::wstring FooterButtonName(int index)
{
    return L"ulverin_btnMenu" + std::to_wstring(index);
}

void ApplyMenuButtonLook(CButtonUI* button)
{
    button->SetHotImage(L"file='Ulverin\\UlverinWnd\\button_over.png' corner='2,2,2,2'");
    button->SetPushedImage(L"file='Ulverin\\UlverinWnd\\button_down.png' corner='2,2,2,2'");
    button->SetDisabledImage(L"file='Ulverin\\UlverinWnd\\button_down.png' corner='2,2,2,2'");
    button->SetHotTextColor(0xFF575757);
    button->SetPushedTextColor(0xFF575757);
    button->SetDisabledTextColor(0xFF575757);
}

void ShowMenuButton(int width, CButtonUI* button, const std::wstring& caption, UINT_PTR tag, bool enabled)
{
    button->SetFixedWidth(width);
    button->SetText(caption.c_str());
    button->SetVisible(true);
    button->SetTag(tag);
    button->SetEnabled(enabled);
}

void LayoutMenuButtons(CPaintManagerUI* manager, int mask, bool online)
{
    if (!manager)
        return;
    // Counts set bits, not table rows, so the buttons fill without gaps: with only open and
    // download set, download is on button 1. The tag therefore carries the bit. Buttons after the
    // last set bit are left as they were.
    int index = 0;
    for (const RightCommand& c : RightCommands()) {
        if (!(mask & c.bit))
            continue;
        // Bits past the twelfth button have no place.
        if (index >= kFooterButtons)
            break;
        if (auto* b = dynamic_cast<CButtonUI*>(manager->FindControl(FooterButtonName(index).c_str())))
            ShowMenuButton(c.width, b, UlverinText(c.caption), static_cast<UINT_PTR>(c.bit),
                           !c.needsNetwork || online);
        // Advances even when the skin lacks the button, so later commands keep their places.
        ++index;
    }
}

int MenuHeightForMask(int mask)
{
    // Three set bits give 10 + 66 = 76, an empty mask 10. kRightPaste counts too, though the table
    // has no entry for it.
    return 10 + 22 * static_cast<int>(std::bitset<32>(static_cast<unsigned>(mask)).count());
}
