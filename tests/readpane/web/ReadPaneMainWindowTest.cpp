// The reading pane in the main window as the program makes it, on the GTK
// backend with the real WebKit view, over the test Dovecot: a click on a row
// shows the mail's header and body through the frame's own routing, the mail
// turns read on the server, the pane looks as drawn, the flag icon flags it,
// and a mail whose cache is gone is fetched before it shows.
#include "frame/ModalScript.h"
#include "frame/RegionReference.h"
#include "frame/ScratchProgram.h"
#include "readpane/ReadPaneFixture.h"
#include "shell/program/ProgramRun.h"
#include "toolkit/ScreenCapture.h"
#include "toolkit/XClient.h"

#include "client/ui/frame/MainFrameWnd.h"

#include <algorithm>

#include <gtk/gtk.h>

using namespace readpane_test;
using program_test::Geometry;
using program_test::WindowGeometry;
using toolkit_test::PumpUntilTrue;
using toolkit_test::Xdotool;

namespace {

// The servers, account, folder and two mails are set up first and received into a scratch
// database. The frame is then driven by a script inside its own modal loop. What the script sees
// goes into locals that are judged after the loop ends, and the teardown takes things down in
// dependency order.
TEST(ReadPaneMainWindow, ARowClickShowsTheMailThroughTheFramesRouting)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    UseTestRoots(servers);
    const std::string user = "trent@example.test";
    const fs::path root = frame_test::MakeScratchProgram("readpane-main");
    const fs::path bin = std::getenv("MAIL_BIN_DIR");
    for (const char* f : {"Template", "config", "FolderMap.xml"})
        fs::copy(bin / f, root / "prog" / f, fs::copy_options::recursive);
    std::ofstream(root / "prog" / "AutoLogin.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AutoLogin><iSkin>1</iSkin><Hollisk>0</Hollisk>"
           "<Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent></AutoLogin>\n";
    // 1 is English; the page's words and the reference picture depend on it.
    g_nLanguage = 1;
    SecondClient second(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    // The process id keeps runs that share the account out of each other's folder.
    const std::string folder = "RPmain" + std::to_string(getpid());
    second.CreateFolder(folder);
    const std::string uid = second.Append(
        folder, Mail("main window mail", "text/html; charset=utf-8", "<p>Shown in the main window</p>\r\n"));
    const std::string uncachedUid = second.Append(
        folder, Mail("fetched mail", "text/html; charset=utf-8", "<p>Fetched before it shows</p>\r\n"));

    const std::string db = (root / "mail.sqlite").string();
    {
        // The inner block closes this database object before the control center opens the same
        // file, so the account is already stored when Init runs.
        CEmailDatabase database(db);
        MailAccountInfo a = servers.Account(user, true, false);
        ASSERT_TRUE(database.InsertAccount(a, ""));
    }
    CControlCenter cc(db);
    cc.Init();
    SetControlCenter(&cc);
    ReceiveDone done;
    ASSERT_TRUE(cc.RecvEmail(Utf8ToWide(user), &OnReceive, &done, Utf8ToWide(folder), 0));
    {
        std::unique_lock<std::mutex> hold(done.lock);
        // The predicate is checked under the lock, so a receive that ends before the wait starts
        // is not missed. The callback holds the address of done, which therefore has to outlive
        // the receive.
        done.cv.wait_for(hold, std::chrono::seconds(60), [&] { return done.done; });
        ASSERT_TRUE(done.done);
    }
    // Both cached, then the second one's cache is gone.
    std::list<MailEnvelope> mails;
    test_wait::WaitUntil(
        [&] {
            // Emptied on each try, so the size counts the rows of this poll only.
            mails.clear();
            cc.GetEmailList(Utf8ToWide(user), Utf8ToWide(folder), mails);
            // A row counts once its cache path names an existing directory; the length test turns
            // away an empty or very short path before the file system is asked.
            return mails.size() == 2 && std::all_of(mails.begin(), mails.end(), [](const MailEnvelope& m) {
                       return m.mSourceSaveFile.size() > 3 && fs::is_directory(WideToUtf8(m.mSourceSaveFile));
                   });
        },
        std::chrono::minutes(1), {}, std::chrono::milliseconds(100));
    ASSERT_EQ(mails.size(), 2u);
    // Only the directory goes. The mail's database row stays, so the list still shows it and a
    // click has to bring the source back.
    for (const MailEnvelope& m : mails)
        if (m.mSubject == L"fetched mail")
            fs::remove_all(WideToUtf8(m.mSourceSaveFile));

    auto* frame = new CMainFrameWnd();
    ASSERT_TRUE(frame->CreateMain());
    frame->CenterWindow();
    g_pFrame = frame;
    const HWND h = *frame;
    std::wstring shownText;
    bool seen = false, readInList = false, flagged = false;
    std::wstring fetchedText;

    // An ASSERT that fails in here leaves only this lambda. The checks after the loop still run,
    // against whatever the locals hold by then.
    auto script = [&] {
        CEmailWnd* view = frame->m_pEmailWnd;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(PumpUntilTrue([&] { return IsWindowVisible(h); }, 20));
        // The tree as the end of the start-up sign-in fills it, then the
        // account's folder as a click on its row opens it.
        view->ReloadMailBoxTree();
        CMailBoxTree* tree = view->m_pMailBoxTree;
        int row = -1;
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                // The search stops at the first match; row stays -1 while the tree lacks the
                // folder, which keeps the pump going.
                for (int i = 0; i < tree->GetCount() && row < 0; ++i)
                    if (tree->GetItemAt(i)->GetUserData() == Utf8ToWide(folder).c_str())
                        row = i;
                return row >= 0;
            },
            30))
            << [&] {
                   // Evaluated only when the wait fails, to list the rows the tree did have.
                   std::string t = "rows " + std::to_string(tree->GetCount()) + ":";
                   for (int i = 0; i < tree->GetCount(); ++i)
                       t += " " + WideToUtf8(tree->GetItemAt(i)->GetName().c_str()) + "=" +
                            WideToUtf8(tree->GetItemAt(i)->GetUserData().c_str());
                   return t;
               }();
        view->GetManager()->SendNotify(tree->GetItemAt(row), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
        tree->SelectItem(row);
        ASSERT_TRUE(PumpUntilTrue([&] { return view->m_pMailList->GetCount() == 2; }, 30));

        // A real click on a mail's row.
        UpdateWindow(h);
        std::string id;
        ASSERT_TRUE(PumpUntilTrue([&] { return !(id = program_test::FindMainWindowOf(getpid())).empty(); }, 20));
        // List rows are mapped to g_EmailEnvelopVector through EnvelopeIndexOfRow, so a row number
        // must not be used as an index into it directly. Gives -1 when no row has the subject.
        auto rowOf = [&](const std::wstring& subject) {
            std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
            for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
                if (g_EmailEnvelopVector[EnvelopeIndexOfRow(r)].SubjectText() == subject)
                    return r;
            return -1;
        };
        // The row's rectangle is relative to the window and the pointer needs screen coordinates.
        // With the window at (100, 50) and a row spanning 200 to 500 across and 80 to 120 down,
        // the click lands at (450, 150).
        auto clickRow = [&](const std::wstring& subject) {
            const int r = rowOf(subject);
            ASSERT_GE(r, 0);
            const Geometry g = WindowGeometry(id);
            const RECT rc = view->m_pMailList->GetItemAt(r)->GetPos();
            ASSERT_EQ(toolkit_test::PointerTo({g.x + (rc.left + rc.right) / 2, g.y + (rc.top + rc.bottom) / 2}), 0);
            Xdotool({"click", "1"});
        };
        clickRow(L"main window mail");
        auto* web = static_cast<CWebBrowserUI*>(view->m_pWebBrowserUI->GetInterface(L"WebBrowser"));
        ASSERT_NE(web, nullptr);
        // The script's answer arrives through the message loop, hence the pump. The state is
        // shared with the callback because an answer later than 20 seconds would otherwise write
        // to a stack frame that is gone; in that case the result is an empty string.
        auto probe = [&](const std::wstring& js) {
            auto st = std::make_shared<std::pair<bool, std::wstring>>(false, L"");
            web->GetView()->EvaluateScript(js, [st](bool, std::wstring t) {
                st->first = true;
                st->second = std::move(t);
            });
            PumpUntilTrue([&] { return st->first; }, 20);
            return st->second;
        };
        PumpUntilTrue(
            [&] {
                // Overwritten on each poll, so after a timeout it holds the last text seen, for
                // the failure message.
                shownText = probe(L"document.body.innerText");
                return shownText.find(L"Shown in the main window") != std::wstring::npos;
            },
            30);
        {
            // rowOf takes this same lock again while it is held here, which works only because the
            // mutex is recursive.
            std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
            readInList = g_EmailEnvelopVector[EnvelopeIndexOfRow(rowOf(L"main window mail"))].mIsRead;
        }
        // Read over the second client's own connection, so it proves the server's state and not
        // the list's. Messages are pumped between polls because this runs inside the window's
        // loop.
        seen = test_wait::WaitUntil(
            [&] { return (second.Flags(folder, uid) & vmime::net::message::FLAG_SEEN) != 0; },
            std::chrono::seconds(10), [] { DuiPumpPending(); }, std::chrono::milliseconds(100));
        DuiPumpPending();
        RECT wr{};
        GetWindowRect(h, &wr);
        const RECT pane = view->m_pRightDetail->GetPos();
        // Taken before the flag click below, which changes the icon in the header. The pane's
        // rectangle is shifted by the window's corner to get screen coordinates.
        frame_test::ExpectRegionMatchesReference(
            {wr.left + pane.left, wr.top + pane.top, wr.left + pane.right, wr.top + pane.bottom},
            (root / "main_window_pane.png").string(), "main_window_pane.png", "tests/readpane/references");

        // The subject's flag icon flags the mail on the server.
        probe(L"document.querySelector('#subject span').click(); '1'");
        flagged = test_wait::WaitUntil(
            [&] { return (second.Flags(folder, uid) & vmime::net::message::FLAG_MARKED) != 0; },
            std::chrono::seconds(10), [] { DuiPumpPending(); }, std::chrono::milliseconds(100));

        // The mail whose cache is gone is fetched, then shown.
        clickRow(L"fetched mail");
        // Twice the first mail's time, since the source has to come from the server before the
        // page can show it.
        PumpUntilTrue(
            [&] {
                fetchedText = probe(L"document.body.innerText");
                return fetchedText.find(L"Fetched before it shows") != std::wstring::npos;
            },
            60);
    };

    frame_test::RunInModalLoop(*frame, script);
    EXPECT_NE(shownText.find(L"Shown in the main window"), std::wstring::npos) << WideToUtf8(shownText);
    // The subject is not part of the mail's body, so finding it shows that the header was filled
    // in too.
    EXPECT_NE(shownText.find(L"main window mail"), std::wstring::npos);
    EXPECT_TRUE(readInList);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(flagged);
    EXPECT_NE(fetchedText.find(L"Fetched before it shows"), std::wstring::npos) << WideToUtf8(fetchedText);
    // The second mail has to replace the first one's text, not join it.
    EXPECT_EQ(fetchedText.find(L"Shown in the main window"), std::wstring::npos);
    EXPECT_TRUE(test_wait::WaitUntil(
        [&] { return (second.Flags(folder, uncachedUid) & vmime::net::message::FLAG_SEEN) != 0; },
        std::chrono::seconds(10), {}, std::chrono::milliseconds(100)));

    // Cleared ahead of the pump and the delete, so messages still queued do not find the frame
    // through the global pointer.
    g_pFrame = nullptr;
    DuiPumpPending();
    delete frame;
    // The frame is already gone here, so no window is left to reach for the control center while
    // it quits.
    SetControlCenter(nullptr);
    cc.Quit();
    second.DeleteFolder(folder);
    // With an error code, a directory that cannot be removed does not throw and fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
