// The mail panel of a benchmark: a scratch program folder with the shipped
// files, and the panel in a window of its own with the main window's routing
// of the reading pane's messages.
#pragma once

#include "client/ui/mailview/EmailWnd.h"
#include "common/DataFolder.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "mailview/FolderRows.h"
#include "mailview/panel/PanelWindow.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

namespace bench {

// Makes root/prog the program folder, with the named files of the build's
// program folder copied in; returns the database path.
inline std::string ScratchProgramFolder(const std::filesystem::path& root,
                                        std::initializer_list<const char*> files)
{
    namespace fs = std::filesystem;
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::create_directories(root / "prog");
    for (const char* f : files)
        if (fs::exists(bin / f))
            fs::copy(bin / f, root / "prog" / f, fs::copy_options::recursive);
    ForceProgramFolderReadOnly(false);
    OverrideProgramFolder((root / "prog").string() + "/");
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::DuiFromUtf8((bin / "skin").string() + "/").c_str());
    return (root / "prog" / "VorUzur.sqlite").string();
}

// The panel showing the account's folder.
inline mailview_test::CPanelWnd* OpenPanelOn(const std::wstring& account, const std::wstring& folder)
{
    auto* wnd = new mailview_test::CPanelWnd;
    wnd->Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 1000, 600);
    wnd->ShowWindow(true);
    DuiPumpPending();
    auto route = wnd->onUser;
    wnd->onUser = [route](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (CEmailWnd::OnReadPaneMessage(msg, wParam, lParam, true))
            return 1;
        return route(msg, wParam, lParam);
    };
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_CurrentAccountName = account;
        g_SelectedFolderName = folder;
    }
    wnd->panel->ShowFolderMails(folder);
    if (!mailview_test::WaitForFolderRows(*wnd->panel))
        std::fprintf(stderr, "the folder's rows did not come\n");
    return wnd;
}

} // namespace bench
