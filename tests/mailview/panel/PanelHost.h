// The mail panel in a window of its own over a real control center on a
// scratch SQLite database: two accounts, the shipped FolderMap.xml, and the
// main window's routing of the panel's messages.
#pragma once

#include "client/settings/ConfigFile.h"
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/DataFolder.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "mailview/FolderRows.h"
#include "mailview/panel/PanelWindow.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace mailview_test {

namespace fs = std::filesystem;

// True once every worker the view started has ended.
inline bool ViewWorkersDone(CEmailWnd& view)
{
    // The lock keeps the worker list from changing during the walk. With no workers the answer is
    // true.
    std::lock_guard<std::mutex> lock(view.m_csWorkers);
    return std::all_of(view.m_workers.begin(), view.m_workers.end(),
                       [](const CEmailWnd::ViewWorker& w) { return w.done->load(); });
}

struct FolderSpec
{
    // The folder's name as stored in the database, and how many mails AddAccount generates for it;
    // 0 leaves the folder empty.
    std::wstring name;
    int mails;
};

// A scratch program folder with the shipped FolderMap.xml and AutoLogin.xml.
class PanelFixture : public ::testing::Test
{
protected:
    // Has to run before AddAccount and OpenPanel, since it sets the root and the database path
    // they use. An empty autoLogin writes no AutoLogin.xml.
    void MakeProgramFolder(const std::string& autoLogin)
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mailview-panel-XXXXXX";
        root = mkdtemp(tmpl);
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        fs::create_directories(root / "prog");
        if (copyFolderMap)
            fs::copy(bin / "FolderMap.xml", root / "prog" / "FolderMap.xml");
        if (!autoLogin.empty())
            std::ofstream(root / "prog" / "AutoLogin.xml") << autoLogin;
        ForceProgramFolderReadOnly(false);
        OverrideProgramFolder((root / "prog").string() + "/");
        // The skin is read in place from the binaries' folder; only the files a test may change or
        // leave out go into the scratch folder.
        DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::DuiFromUtf8((bin / "skin").string() + "/").c_str());
        dbPath = (root / "prog" / "VorUzur.sqlite").string();
    }

    MailAccountInfo AddAccount(CEmailDatabase& db, const std::wstring& address, const std::wstring& display,
                               const std::vector<FolderSpec>& folders)
    {
        // InsertAccount fills in the Id that the folders and mails below are stored under, so it
        // has to come first.
        MailAccountInfo a;
        a.aEmailAddress = address;
        a.aDisplayName = display;
        EXPECT_TRUE(db.InsertAccount(a, ""));
        for (const FolderSpec& f : folders) {
            int32_t folderId = 0;
            EXPECT_TRUE(db.InsertFolder(f.name, a.Id, 0, folderId));
            for (int i = 0; i < f.mails; ++i) {
                MailEnvelope m;
                // Ids run on across folders and accounts, which keeps them unique in the database.
                m.ID = ++nextId;
                m.mSubject = f.name + L" mail " + std::to_wstring(i);
                m.mFrom = L"Sender <s" + std::to_wstring(i) + L"@example.test>";
                m.mTo = address;
                wchar_t date[32];
                // The day wraps after 28 to stay valid, so a higher index means a newer mail only
                // within the first 28: mail 27 is dated the 28th, mail 28 the 1st again.
                swprintf(date, 32, L"2026-01-%02d 10:00:00", 1 + i % 28);
                m.mCreateDate = date;
                m.mUidl = std::to_wstring(i + 1);
                // Even indexes are unread: of five mails, 0, 2 and 4, which gives three unread.
                m.mIsRead = i % 2 == 1;
                db.QueueInsertEmail(m, "", a.Id, folderId);
            }
        }
        // Inserts are only queued, so wait until they are written; the engine that OpenPanel makes
        // reads the same file through its own database object.
        EXPECT_TRUE(test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }));
        return a;
    }

    // beforeStart runs on the new engine before the view starts it.
    void OpenPanel(const std::function<void()>& beforeStart = nullptr)
    {
        // The engine exists and beforeStart has run before the window is created, so a folder
        // reader replaced there already serves the view's first read.
        center = std::make_unique<CControlCenter>(dbPath);
        if (beforeStart)
            beforeStart();
        SetControlCenter(center.get());
        wnd = new CPanelWnd(windowLayout);
        // A failed ASSERT only leaves this function, so a caller that goes on to use the panel has
        // to check HasFatalFailure itself.
        ASSERT_NE(wnd->Create(nullptr, L"panel", WS_POPUP, 0, 0, 0, 1000, 600), nullptr);
        wnd->ShowWindow(true);
        DuiPumpPending();
        panel = wnd->panel;
        ASSERT_NE(panel, nullptr);
        tree = panel->m_pMailBoxTree;
        list = panel->m_pMailList;
    }

    void TearDown() override
    {
        // Block new receives and let a running search end while the panel and the engine still
        // exist.
        if (panel) {
            panel->m_bExiting = true;
            panel->m_bReceiveBlocked = 1;
            toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; });
        }
        if (wnd) {
            // Messages left by the close are handled before the window object is deleted.
            wnd->Close();
            DuiPumpPending();
            delete wnd;
        }
        g_pEmailWnd = nullptr;
        // The global pointer is withdrawn before the engine quits and is destroyed, so nothing can
        // reach a dead engine through it.
        SetControlCenter(nullptr);
        if (center)
            center->Quit();
        center.reset();
        // These globals outlive the fixture; anything left in them would show up in the next test
        // of the same process.
        g_listAccount.clear();
        g_CurrentAccountName.clear();
        g_SelectedFolderName.clear();
        g_EmailEnvelopVector.clear();
        OverrideProgramFolder("");
        ForceProgramFolderReadOnly(std::nullopt);
        // With an error code a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Rows of the tree: name, user data and text.
    struct Row
    {
        std::wstring name, data, text;
        bool visible;
    };
    // The strings are copied, so the result stays usable after the tree is rebuilt.
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        for (int i = 0; i < tree->GetCount(); ++i) {
            DuiLib::CControlUI* r = tree->GetItemAt(i);
            rows.push_back({r->GetName().c_str(), r->GetUserData().c_str(), r->GetText().c_str(), r->IsVisible()});
        }
        return rows;
    }
    // Folder row names such as tree_recvbox repeat under each account, so a name counts only
    // between the wanted account's row and the next account's. The first match wins: customfolder
    // gives the account's first custom folder. Returns -1 if there is none, and never the
    // account's own row.
    int RowNamed(const std::wstring& account, const std::wstring& name) const
    {
        bool inAccount = false;
        for (int i = 0; i < tree->GetCount(); ++i) {
            auto* node = reinterpret_cast<MailTreeNode*>(tree->GetItemAt(i)->GetTag());
            if (node && node->level == 0)
                inAccount = tree->GetItemAt(i)->GetName() == account.c_str();
            else if (inAccount && tree->GetItemAt(i)->GetName() == name.c_str())
                return i;
        }
        return -1;
    }
    void ClickRow(int index)
    {
        // Catches the -1 of a failed RowNamed.
        ASSERT_GE(index, 0);
        DuiLib::CControlUI* row = tree->GetItemAt(index);
        wnd->PM().SendNotify(row, DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
        tree->SelectItem(index);
        DuiPumpPending();
        // Rows are read by a worker after the click, so the list may be used only once they have
        // come.
        ASSERT_TRUE(WaitForFolderRows(*panel));
    }
    // The inbox the view opens by itself at start, with its rows.
    bool InboxShown()
    {
        // The folder's name alone is not enough, since it can be set before the rows arrive.
        return toolkit_test::PumpUntilTrue([&] { return g_SelectedFolderName == L"INBOX" && FolderRowsCame(*panel); });
    }
    std::vector<std::wstring> ShownSubjects()
    {
        std::vector<std::wstring> out;
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        // Goes through the sort index, so subjects come in the order shown and not in the
        // vector's. A row that maps to no mail is skipped, which makes the result shorter.
        for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r) {
            const int32_t pos = EnvelopeIndexOfRow(r);
            if (pos >= 0)
                out.push_back(g_EmailEnvelopVector[pos].SubjectText());
        }
        return out;
    }

    // Read by MakeProgramFolder, so a change takes effect only when the folder is made again.
    bool copyFolderMap = true;
    // Read by OpenPanel; set it before the panel is opened.
    const wchar_t* windowLayout = kPanelLayout;
    fs::path root;
    std::string dbPath;
    // The last id given out, so the first mail gets 1. Mails inserted by other means need ids
    // beyond these.
    int32_t nextId = 0;
    std::unique_ptr<CControlCenter> center;
    // Deleted by TearDown, which does not reset it. A test that calls TearDown itself after
    // opening a panel must null wnd and panel, or the next TearDown would use the freed window.
    CPanelWnd* wnd = nullptr;
    // This and the two pointers below belong to the window and die with it.
    CEmailWnd* panel = nullptr;
    CMailBoxTree* tree = nullptr;
    CMailList* list = nullptr;
};

} // namespace mailview_test
