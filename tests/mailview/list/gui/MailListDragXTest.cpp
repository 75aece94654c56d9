// Selected mails dragged out of the list under X with the pointer driven by
// xdotool: a second process of ours takes the drop as files, and the
// clipboard keeps the same list as text/uri-list.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailList.h"
#include "common/StringConversion.h"
#include "mailview/MailViewTestWindow.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/Offscreen.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace DuiLib;
using namespace toolkit_test;

namespace {

// A file that is missing or still empty reads as an empty string, so the test can poll the peer's
// output before the peer has written anything.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class MailListDragX : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DRAG_PEER"), nullptr);
        g_pEmailWnd = &panel;
        // The process id keeps runs going on at the same time apart; removing the folder first
        // clears what an earlier process with the same id left.
        root = fs::temp_directory_path() / ("maillist-drag-x-" + std::to_string(getpid()));
        fs::remove_all(root);
        out = (root / "peer.out").string();
        g_EmailEnvelopVector.clear();
        // Mail i is dated May 1 + i, so mail 3 is the newest. Sorted newest first, row r shows
        // mail 3 - r: rows 2 and 3 are m1 and m0, the two that share a subject and so compete for
        // one file name.
        for (int i = 0; i < 4; ++i) {
            MailEnvelope m;
            m.ID = 300 + i;
            m.mFrom = L"sender" + std::to_wstring(i);
            m.mSubject = i < 2 ? L"Re: x" : L"mail " + std::to_wstring(i);
            m.mCreateDate = L"2017-05-0" + std::to_wstring(1 + i) + L" 10:30:00";
            const fs::path cache = root / ("m" + std::to_string(i));
            fs::create_directories(cache);
            // The index in the text makes the files differ, so comparing contents tells which mail
            // was copied. The temporary stream closes at the end of the statement, leaving the
            // file complete.
            std::ofstream(cache / ("m" + std::to_string(i) + ".eml")) << "Subject: " << i << "\r\n\r\nbody\r\n";
            m.mSourceSaveFile = cache.wstring() + L"/";
            g_EmailEnvelopVector.push_back(m);
        }
    }
    void TearDown() override
    {
        // Still set only when the test stopped before reaping the peer. The check matters because
        // kill with 0 would signal this process's whole group.
        if (peer > 0) {
            kill(peer, SIGTERM);
            WaitXClient(peer, 5);
        }
        if (wnd)
            wnd->Close();
        DuiPumpPending();
        wnd.reset();
        g_EmailEnvelopVector.clear();
        g_pEmailWnd = nullptr;
        fs::remove_all(root);
    }

    CEmailWnd panel;
    fs::path root;
    std::string out;
    pid_t peer = 0;
    std::unique_ptr<mailview_test::CControlsWnd> wnd;
};

TEST_F(MailListDragX, SelectedMailsReachAnotherProcessAndTheClipboard)
{
    wnd = std::make_unique<mailview_test::CControlsWnd>(mailview_test::kMailListLayout, L"MailListDragWnd",
                                                        mailview_test::Makers{{L"MailList", [] { return new CMailList; }}});
    ASSERT_NE(wnd->Create(nullptr, L"list", WS_POPUP, 0, 100, 100, 500, 300), nullptr);
    wnd->ShowWindow(true);
    ASSERT_TRUE(PumpUntilTrue([&] { return IsWindowVisible(wnd->GetHWND()); }));
    auto* list = wnd->Get<CMailList>(L"maillist");
    ASSERT_NE(list, nullptr);
    list->ResetSortIndexTables();
    list->SortCurrentColumn();
    list->ShowRows(static_cast<int>(g_EmailEnvelopVector.size()), false);
    DuiPumpPending();
    UpdateWindow(wnd->GetHWND());
    // Newest first: rows 2 and 3 are the two "Re: x" mails, selected with Ctrl.
    const HWND h = wnd->GetHWND();
    for (int row : {2, 3}) {
        RECT r = list->GetItemAt(row)->GetPos();
        // Without Ctrl the first click selects row 2 alone; with it the second adds row 3. Ctrl is
        // released again before the drag starts.
        if (row == 3)
            SendMessage(h, WM_KEYDOWN, VK_CONTROL, 1);
        Offscreen::Click(h, 200, (r.top + r.bottom) / 2);
        if (row == 3)
            SendMessage(h, WM_KEYUP, VK_CONTROL, 1);
    }
    DuiPumpPending();
    ASSERT_EQ(list->GetSelectedRows(), (std::set<int>{2, 3}));

    peer = StartXClient(std::getenv("DRAG_PEER"), {"target", "700", "150"}, "", out);
    ASSERT_GT(peer, 0);
    // The peer's output has to begin with its ready line before the pointer moves, or the drop
    // could come before there is a target.
    ASSERT_TRUE(PumpUntilTrue([&] { return ReadAll(out).rfind("ready\n", 0) == 0; }));
    // The condition never holds, so this is a pause that keeps serving messages until its time
    // limit; the result is ignored on purpose.
    PumpUntilTrue([] { return false; }, 1);

    RECT r = list->GetItemAt(3)->GetPos();
    POINT from{200, (r.top + r.bottom) / 2};
    ClientToScreen(h, &from);
    // The list window covers x 100 to 600 on the screen, so this point is well outside it, 120
    // right of and 80 below the 700, 150 passed to the peer.
    const POINT to{820, 230};
    ASSERT_TRUE(DragPointer(from, to, [&] { return DuiFileDragAccepted(h); }));

    int status = -1;
    // Under X the drag's source hands over the data when the target asks, so this process must
    // keep pumping while it waits; a blocking waitpid could leave both sides waiting for each
    // other.
    ASSERT_TRUE(PumpUntilTrue([&] { return waitpid(peer, &status, WNOHANG) == peer; }, 20));
    // The peer is reaped, and its id may be reused, so TearDown must not signal it.
    peer = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Each copy lies in its own mail's cache folder, numbered by subject.
    const std::string first = (root / "m1" / "Re__ x.eml").string();
    // The second file gets "(1)" although it lies in another folder: names are kept distinct
    // across the whole drag, not per folder. The colon of "Re: x" becomes two underscores.
    const std::string second = (root / "m0" / "Re__ x(1).eml").string();
    EXPECT_EQ(ReadAll(out), "ready\n" + first + "\n" + second + "\n");
    EXPECT_EQ(ReadAll(first), ReadAll((root / "m1" / "m1.eml").string()));
    std::string uris;
    ASSERT_EQ(Xclip({"-o", "-selection", "clipboard", "-t", "text/uri-list"}, "", &uris), 0);
    EXPECT_NE(uris.find("/m1/Re__%20x.eml"), std::string::npos) << uris;
    // The searched text stops before "(1)", so it matches whether or not the parentheses are
    // percent-encoded.
    EXPECT_NE(uris.find("/m0/Re__%20x"), std::string::npos) << uris;
}

} // namespace
