// What the user may do with cloud nodes: the rights bits the service gives
// per node, the process-wide cloud clipboard, and the footer buttons and
// menu items that follow a rights mask.
#pragma once

#include "cloud/service/CloudAnswers.h"
#include "platform/dui/UIlib.h"

#include <string>
#include <vector>

// The panel's own bit beside the service's: paste is possible here.
constexpr int kRightPaste = 0x2000;

struct CloudClipboard
{
    // 0 empty, 1 cut, 2 copy; during a paste's requests the request's mode.
    int state = 0;
    std::wstring account;
    std::wstring ids;
    std::wstring copyIds;
    std::wstring copyOverIds;
    std::wstring moveIds;
    std::wstring moveOverIds;
    std::wstring sourcePath;

    void ClearRequestLists()
    {
        copyIds.clear();
        copyOverIds.clear();
        moveIds.clear();
        moveOverIds.clear();
    }
};

// The one clipboard of the process, touched on the user-interface thread.
CloudClipboard& TheCloudClipboard();

// The cached mask of a node; an unasked one (0) is asked once and stored.
int GetNodeRights(const std::wstring& access, int viewKind);
// 0, upload, or upload and paste for the current folder.
int GetPasteRights(const CloudClipboard& clipboard, const std::wstring& currentAccess);
bool CanUploadInto(const std::wstring& access);

// One command of the footer and the rights-driven menu, in their order.
struct RightCommand
{
    int bit;
    int caption;  // footer caption
    int width;    // footer width
    int menuText; // 0: no menu item
    const wchar_t* menuName;
    bool needsNetwork; // Write and Share
};
const std::vector<RightCommand>& RightCommands();

constexpr int kFooterButtons = 12;
std::wstring FooterButtonName(int index);
void ApplyMenuButtonLook(DuiLib::CButtonUI* button);
void ShowMenuButton(int width, DuiLib::CButtonUI* button, const std::wstring& caption, UINT_PTR tag,
                    bool enabled);
// One button per set bit, in the commands' order, twelve at most.
void LayoutMenuButtons(DuiLib::CPaintManagerUI* manager, int mask, bool online);
// Counts every set bit, also those without an item.
int MenuHeightForMask(int mask);
