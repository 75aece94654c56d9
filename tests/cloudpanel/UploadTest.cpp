// Local files put into a cloud folder (dropped, or chosen in the panel's
// picker) and mails written with cloud files, offscreen against the cloud peer.
#include "CloudPanelHost.h"

#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/view/controls/CloudMessageBox.h"
#include "cloud/view/controls/CustomList.h"
#include "cloud/view/WndBrowseFile.h"
#include "platform/dui/DragDrop.h"

#include <fstream>
#include <regex>
#include <set>
#include <thread>

using namespace cloudpanel_test;

// Feeds local files to the panel by drop and through the picker, and drags rows onto other rows
// and tree nodes. The outcome is read from the lists given to the registered upload and mail
// functions, from the offline queue in the cache and from the peer's request log. In an upload
// list the first entry carries the target folder after a line feed, and the rest are plain paths.
// A name that the folder already holds raises a question, which AnswerClash answers in the user's
// place. Offline, no list is handed over; the files are queued and shown as placeholders.
class UploadTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The order fixes the indexes used by the tests: desktop[0] is a.txt, desktop[1] is
        // report.final.doc, the name that clashes, and desktop[2] is notes.md.
        for (const char* name : {"a.txt", "report.final.doc", "notes.md"}) {
            const fs::path path = dir / "desktop" / name;
            fs::create_directories(path.parent_path());
            // The text names its file, so a copy can be traced to its source. The stream is a
            // temporary and closes at the end of the statement, which puts the content on disk
            // before a test reads it.
            std::ofstream(path) << "content of " << name;
            desktop.push_back(DuiFromUtf8(path.string()));
        }
    }
    // My cloud disk of ann listing report.final.doc, with slot 3 recorded.
    void OpenWithClash()
    {
        peer->AddFile("f-mybox", "report.final.doc", 10, 1);
        OpenMyBox({L"report.final.doc"});
        // Stores the lists and uploads nothing, so the folder's content stays the same and a test
        // can drop the same files repeatedly.
        Panel().SetUploadFilesFun([this](const std::vector<std::wstring>& list) {
            uploads.push_back(list);
            return true;
        });
    }
    // The pump lets work posted by the drop finish before the caller looks at the result. A failed
    // ASSERT here leaves this helper alone, and the test goes on.
    void Drop(const std::vector<std::wstring>& files)
    {
        ASSERT_TRUE(Offscreen::DropFiles(host->GetHWND(), files, 300, 300));
        DuiPumpPending();
    }
    // Answers the name question with a choice of the three-button box.
    void AnswerClash(int choice)
    {
        SetUlverinMessageBox([this, choice](const std::wstring& caption, HWND, const std::wstring& text, int type) {
            boxes.push_back(caption + L"|" + text + L"|" + std::to_wstring(type));
            g_nMessageBoxChoice = choice;
            return choice == 1 ? 2 : 1;
        });
    }
    // For lists whose order is not what the test is about, such as placeholders added next to rows
    // from the peer.
    std::vector<std::wstring> SortedRowNames()
    {
        auto names = RowNames();
        std::sort(names.begin(), names.end());
        return names;
    }
    // A tree path is the shown names joined by backslashes. They come from the text table, so the
    // path follows the language in force.
    static std::wstring MyShare()
    {
        return UlverinText(101) + L"\\" + kAnn + L"\\" + UlverinText(102) + L"\\" + UlverinText(104);
    }
    std::vector<std::wstring> desktop;
    std::vector<std::vector<std::wstring>> uploads;
    const std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
};

TEST_F(UploadTest, DroppedFilesGoToSlotThreeAfterTheNameQuestion)
{
    OpenWithClash();
    // The trailing "|2" is the box type that AnswerClash adds.
    const std::wstring clash =
        L"Prompt|This position has been contain the same file! report.final.doc|2";
    const struct
    {
        const char* what;
        int choice;
        // A copy gets its "(1)" before the first dot, so report.final.doc becomes
        // report(1).final.doc, and it is uploaded from the account's folder. Cover uploads the
        // dropped file itself. Cancel drops just the clashing file, and a.txt still goes.
        std::vector<std::wstring> expected; // the list after its first entry's target
    } cases[] = {
        {"copy", 2, {desktop[0], (dir / "ann" / "report(1).final.doc").wstring()}},
        {"cover", 0, {desktop[0], desktop[1]}},
        {"cancel", 1, {desktop[0]}},
    };
    for (const auto& c : cases) {
        uploads.clear();
        boxes.clear();
        AnswerClash(c.choice);
        Drop({desktop[0], desktop[1]});
        EXPECT_EQ(boxes, std::vector<std::wstring>{clash}) << c.what;
        ASSERT_EQ(uploads.size(), 1u) << c.what;
        std::vector<std::wstring> expected = c.expected;
        // The target is joined to the first entry alone: the path of a.txt, a line feed, then the
        // access path of the cloud folder.
        expected.front() += L"\n" + mybox;
        EXPECT_EQ(uploads[0], expected) << c.what;
    }
    // The copy holds the dropped file's content.
    std::ifstream copy(dir / "ann" / "report(1).final.doc");
    std::string text;
    std::getline(copy, text);
    EXPECT_EQ(text, "content of report.final.doc");

    // Where dropping is not supported: text 323 and no upload.
    uploads.clear();
    // Replaces the handler of the last case, so the box below is recorded without its type.
    RecordBoxes();
    boxes.clear();
    ClickNode(MyShare());
    Drop({desktop[0]});
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Prompt|" + UlverinText(323)});
    EXPECT_TRUE(uploads.empty());
}

TEST_F(UploadTest, OfflineDropsShowPlaceholdersAndQueueOneUploadEach)
{
    OpenWithClash();
    SetConnectedStateForTesting(0);
    // The panel has heard of the outage before the drop.
    ASSERT_TRUE(Pump([] { return g_nLoginStartCount == 0; }));
    Drop({desktop[0], desktop[2]});
    EXPECT_TRUE(uploads.empty());
    std::vector<OfflineOperationRecord> queued;
    CSqliteCloudStorage::SelectOfflineOperations(queued);
    ASSERT_EQ(queued.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Files 0 and 2 were dropped, so i = 0 stands for desktop[0] and i = 1 for desktop[2].
        const std::string path = DuiToUtf8(desktop[i ? 2 : 0]);
        EXPECT_EQ(queued[i].m_nType, kOfflineUpload);
        EXPECT_EQ(queued[i].m_strAccount, DuiToUtf8(kAnn));
        // There is no cloud id before the upload, so the local path serves as the record's id as
        // well.
        EXPECT_EQ(queued[i].m_strId, path);
        EXPECT_EQ(queued[i].m_strLocalPath, path);
        EXPECT_EQ(queued[i].m_strTargetParent, DuiToUtf8(mybox));
    }
    for (const wchar_t* name : {L"a.txt", L"notes.md"}) {
        // A placeholder's access path is the folder's path, a bar, the letter "d" and the file
        // name, so a.txt ends in "|da.txt".
        const CloudFileCache row = Cached(mybox + L"|d" + name);
        EXPECT_EQ(row.m_info.nodeRights, 511) << DuiToUtf8(name);
        EXPECT_EQ(row.m_strDisplayPath, DuiToUtf8(MyBox(kAnn) + L"\\" + name));
    }
    // The folder is listed again from the cache with the placeholders.
    const std::vector<std::wstring> listed = {L"a.txt", L"notes.md", L"report.final.doc"};
    ASSERT_TRUE(Pump([&] { return SortedRowNames() == listed; })) << testing::PrintToString(RowNames());
    // The same file again, its name covered, merges into its queued upload.
    AnswerClash(0);
    // The placeholder for a.txt now counts as a file of that name, so the question comes up again.
    // Covering it must leave two records in the queue, not three.
    Drop({desktop[0]});
    // Emptied first so that the count covers the second reading alone.
    queued.clear();
    CSqliteCloudStorage::SelectOfflineOperations(queued);
    EXPECT_EQ(queued.size(), 2u);
    // The connection state is not part of the fixture object, so it is set back for the tests that
    // follow.
    SetConnectedStateForTesting(1);
}

TEST_F(UploadTest, ADropBeforeThePanelHearsOfTheOutageStillShowsItsPlaceholder)
{
    OpenWithClash();
    // The watcher polls every few seconds: until it reports, the panel still
    // takes itself as signed in.
    CNetworkStatusWatcher::GetInstance()->UnregisterWindow(host->GetHWND());
    SetConnectedStateForTesting(0);
    Drop({desktop[0]});
    // The drop has to go by the real connection state, not by the panel's belief that it is signed
    // in; otherwise the list would have been handed to the upload function.
    EXPECT_TRUE(uploads.empty());
    const std::vector<std::wstring> listed = {L"a.txt", L"report.final.doc"};
    EXPECT_TRUE(Pump([&] { return SortedRowNames() == listed; })) << testing::PrintToString(RowNames());
    // Registered before the connection comes back, so the host is known to the watcher again when
    // the state changes.
    CNetworkStatusWatcher::GetInstance()->RegisterWindow(host->GetHWND());
    SetConnectedStateForTesting(1);
}

TEST_F(UploadTest, UploadOpensThePickerAndUploadsItsChoice)
{
    OpenWithClash();
    AnswerClash(2);
    // The picker starts in the last folder used, so this points it at the three files made in
    // SetUp.
    g_strBrowseLastFolder = (dir / "desktop").wstring();
    bool shown = false;
    // Just the address of `steps` goes into the posted message, so the object has to live until
    // the message has been handled.
    std::function<void()> steps = [&] {
        // The picker may exist before its list does, so the wait covers both.
        ASSERT_TRUE(Pump([&] { return CWndBrowseFile::Shown() && CWndBrowseFile::Shown()->List(); }));
        CWndBrowseFile& picker = *CWndBrowseFile::Shown();
        shown = true;
        HWND h = picker.GetHWND();
        CCustomListUI* list = picker.List();
        // Selecting before the three files are listed would pick too few.
        ASSERT_TRUE(Pump([&] { return list->GetCount() == 3; }));
        ::UpdateWindow(h);
        list->SelectAllRows();
        CControlUI* select = picker.GetPaintManager().FindControl(L"browsefile_btnSelect");
        ASSERT_NE(select, nullptr);
        ::UpdateWindow(h);
        RECT r = select->GetPos();
        Offscreen::Click(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    ::PostMessage(host->GetHWND(), UM_ULVERIN_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(&steps));
    // Does not return until the picker closes. The steps were therefore posted beforehand, and
    // they run from the picker's own message loop.
    Panel().OnMenuCommand(L"ulverin_MenuUpload");
    DuiPumpPending();
    // Guards the checks below: if the steps had not run, an empty result would say nothing about
    // the picker.
    ASSERT_TRUE(shown);
    ASSERT_EQ(uploads.size(), 1u);
    std::vector<std::wstring> got = uploads[0];
    ASSERT_EQ(got.size(), 3u);
    const size_t feed = got.front().find(L'\n');
    ASSERT_NE(feed, std::wstring::npos);
    EXPECT_EQ(got.front().substr(feed + 1), mybox);
    // The target hangs on whichever file the picker put first. It is checked and cut off before
    // the sort, so the files can be compared in any order. The clashing name was answered with
    // "copy", which is why a path under ann stands in for desktop[1].
    got.front().resize(feed);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::wstring>{(dir / "ann" / "report(1).final.doc").wstring(), desktop[0],
                                              desktop[2]}));
    // Closing the picker uploads nothing.
    uploads.clear();
    // The variable can be reused because the first message has been handled by now. This time the
    // picker is closed without a choice.
    steps = [&] {
        ASSERT_TRUE(Pump([&] { return CWndBrowseFile::Shown() != nullptr; }));
        ::SendMessage(CWndBrowseFile::Shown()->GetHWND(), WM_CLOSE, 0, 0);
    };
    ::PostMessage(host->GetHWND(), UM_ULVERIN_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(&steps));
    Panel().OnMenuCommand(L"ulverin_MenuUpload");
    DuiPumpPending();
    EXPECT_TRUE(uploads.empty());
}

TEST_F(UploadTest, WriteHandsSlotZeroOneDescriptorPerFileWithAStrongLinkCode)
{
    // The share id is put straight after this base, so a link reads "...s?code=share-" and a
    // number.
    peer->SetLinkBase("https://cloud.example/s?code=");
    const std::string a = peer->AddFile("f-mybox", "a.txt", 2048, 1);
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string b = peer->AddFile("f-mybox", "季度报告.doc", 10, 1);
    OpenMyBox({L"季度报告.doc", L"a.txt"});
    std::vector<std::vector<std::wstring>> mails;
    Panel().SetWriteMailWithFilesFun([&](const std::vector<std::wstring>& list) {
        mails.push_back(list);
        return true;
    });
    peer->ClearLog();
    Panel().ResponseCombinationKeyEvent('A');
    Panel().OnMenuCommand(L"MenuWriteMail");
    ASSERT_EQ(mails.size(), 1u);
    ASSERT_EQ(mails[0].size(), 2u);
    const auto shares = peer->Requests("/cnode/share");
    ASSERT_EQ(shares.size(), 2u);
    std::set<std::string> codes;
    for (const auto& share : shares) {
        // regex_match covers the whole text, so the code must be exactly eight characters long,
        // digits and lower-case letters.
        EXPECT_TRUE(std::regex_match(share.form.at("securityCode"), std::regex("[0-9a-z]{8}")))
            << share.form.at("securityCode");
        EXPECT_EQ(share.form.at("acls"), "download");
        EXPECT_EQ(share.form.at("expire"), "0");
        codes.insert(share.form.at("securityCode"));
    }
    // The set drops duplicates, so a size of 2 proves that the two files did not get the same
    // code.
    EXPECT_EQ(codes.size(), 2u);
    const std::wstring folder = (dir / "ann").wstring() + L"/" + kAnn + L"/" + UlverinText(102) + L"/" +
                                UlverinText(103);
    // Rows in list order: the newest first.
    const std::pair<std::string, std::wstring> files[] = {{b, L"季度报告.doc"}, {a, L"a.txt"}};
    for (size_t i = 0; i < 2; ++i) {
        const std::wstring id = DuiFromUtf8(files[i].first);
        const std::wstring& d = mails[0][i];
        // A descriptor is the link, the node id, the share id again, the size, the size once more
        // between bars, the name, and the local folder after a line feed. The \3 is a
        // back-reference: a size of 10 has to read "&size=10|10|". The dot does not match a line
        // end, so no further line may follow.
        const std::wregex shape(L"https://cloud\\.example/s\\?code=(share-[0-9]+)&id=" + id +
                                L"&ulid=(share-[0-9]+)&size=([0-9]+)\\|\\3\\|" + files[i].second + L"\n(.*)");
        std::wsmatch m;
        ASSERT_TRUE(std::regex_match(d, m, shape)) << DuiToUtf8(d);
        // The link's code and the ulid parameter must name the same share, or the descriptor would
        // point to two different ones.
        EXPECT_EQ(m[1].str(), m[2].str());
        EXPECT_EQ(m[3].str(), List().RowCell(static_cast<int>(i), L"Size", true));
        EXPECT_EQ(m[4].str(), folder);
    }
    // The links are listed under My share.
    ClickNode(MyShare());
    ASSERT_TRUE(Pump([&] {
        auto names = RowNames();
        std::sort(names.begin(), names.end());
        return names == std::vector<std::wstring>{L"a.txt", L"季度报告.doc"};
    }));

    // A link the peer refuses leaves its file out.
    ClickNode(MyBox(kAnn));
    ASSERT_TRUE(Pump([&] { return RowNames().size() == 2; }));
    mails.clear();
    // Meets the first request of the next round, which is for 季度报告.doc as the top row. The request
    // for a.txt gets a normal answer, so one descriptor is still handed over.
    peer->Script("/cnode/share", 200, R"({"status":"0","message":"refused"})");
    Panel().ResponseCombinationKeyEvent('A');
    Panel().OnMenuCommand(L"MenuWriteMail");
    ASSERT_EQ(mails.size(), 1u);
    ASSERT_EQ(mails[0].size(), 1u);
    EXPECT_NE(mails[0][0].find(L"|a.txt\n"), std::wstring::npos);
}

// What a drop does depends on its target: a folder row moves the file, the account's own recycle
// bin deletes it, and the My cloud disk root copies it when it comes from a subfolder. Targets
// that do not fit show text 325 at most and send nothing. The parts build on each other, so their
// order matters.
TEST_F(UploadTest, DraggedRowsMoveDeleteOrCopyByTheirTarget)
{
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string a = peer->AddFile("f-mybox", "a.txt", 10, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string b = peer->AddFile("f-mybox", "b.txt", 10, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string c = peer->AddFile("f-mybox", "c.txt", 10, 1);
    OpenMyBox({L"Reports", L"c.txt", L"b.txt", L"a.txt"});
    const std::wstring personal = UlverinText(101) + L"\\" + kAnn + L"\\" + UlverinText(102);
    const std::wstring bobRecycle = UlverinText(101) + L"\\" + kBob + L"\\" + UlverinText(102) + L"\\" + UlverinText(106);
    // Bob's branch is opened from the top down, because a node needs a visible element before its
    // position can be asked for.
    Tree().ExpandNode(Node(UlverinText(101) + L"\\" + kBob), true);
    Tree().ExpandNode(Node(UlverinText(101) + L"\\" + kBob + L"\\" + UlverinText(102)), true);
    // The index is looked up at each call because moves and deletions shift the rows. The row is
    // scrolled into view before its position is read; outside the view the point would miss it.
    auto rowCentre = [&](const std::wstring& name) {
        const auto names = RowNames();
        const int i = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        EXPECT_LT(i, static_cast<int>(names.size())) << DuiToUtf8(name);
        ::UpdateWindow(host->GetHWND());
        const RECT r = List().BringRowIntoView(i)->GetPos();
        return POINT{r.left + 30, (r.top + r.bottom) / 2};
    };
    auto nodeCentre = [&](const std::wstring& name) {
        DirTreeNode* node = Node(name);
        EXPECT_NE(node, nullptr) << DuiToUtf8(name);
        ::UpdateWindow(host->GetHWND());
        const RECT r = node->element->GetPos();
        return POINT{r.left + 60, (r.top + r.bottom) / 2};
    };
    auto drag = [&](const std::wstring& row, POINT to) {
        const POINT from = rowCentre(row);
        HWND h = host->GetHWND();
        Offscreen::MouseDown(h, from.x, from.y);
        // A first move of 15 pixels both ways takes the pointer off the press point, so that the
        // gesture counts as a drag and not as a click before it goes to the target.
        Offscreen::MouseMove(h, from.x + 15, from.y + 15);
        Offscreen::MouseMove(h, to.x, to.y);
        Offscreen::MouseUp(h, to.x, to.y);
        DuiPumpPending();
    };
    const std::wstring box325 = L"Prompt|" + UlverinText(325);
    // What the peer is asked, in order, and the boxes shown, by target.
    drag(L"a.txt", rowCentre(L"a.txt"));
    drag(L"a.txt", rowCentre(L"b.txt"));
    EXPECT_EQ(boxes, std::vector<std::wstring>{box325});
    drag(L"c.txt", nodeCentre(bobRecycle));
    drag(L"c.txt", nodeCentre(UlverinText(101)));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{box325, box325}));
    // Checked after all four drops, so none of them may have reached the peer, whether a box was
    // shown or not.
    EXPECT_TRUE(peer->Requests("/cnode/moveCNode").empty());
    EXPECT_TRUE(peer->Requests("/cnode/delCNode").empty());

    // Onto a folder row: moved there, the row goes at once.
    drag(L"a.txt", rowCentre(L"Reports"));
    ASSERT_EQ(peer->Requests("/cnode/moveCNode").size(), 1u);
    EXPECT_EQ(peer->Requests("/cnode/moveCNode")[0].form.at("targetId"), reports);
    EXPECT_EQ(peer->NodeParent(a), reports);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports", L"c.txt", L"b.txt"}; }));
    // Onto the account's recycle bin: deleted, the folder shown again.
    drag(L"b.txt", nodeCentre(personal + L"\\" + UlverinText(106)));
    ASSERT_EQ(peer->Requests("/cnode/delCNode").size(), 1u);
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form.at("param"), b);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports", L"c.txt"}; }));
    // From a subfolder onto the My cloud disk root: copied, the row stays.
    ClickNode(MyBox(kAnn));
    ASSERT_TRUE(Pump([&] { return RowNames().size() == 2; }));
    // Row 0 is Reports: the folder stands above the files although it was made first.
    RECT r = List().BringRowIntoView(0)->GetPos();
    Offscreen::DoubleClick(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
    // The subfolder lists just a.txt, the file moved there earlier in this test.
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"a.txt"}; }));
    drag(L"a.txt", nodeCentre(MyBox(kAnn)));
    ASSERT_EQ(peer->Requests("/cnode/copyCNode").size(), 1u);
    EXPECT_EQ(peer->Requests("/cnode/copyCNode")[0].form.at("targetId"), "f-mybox");
    EXPECT_EQ(peer->Requests("/cnode/copyCNode")[0].form.at("param"), a);
    EXPECT_EQ(RowNames(), std::vector<std::wstring>{L"a.txt"});
    // Still the two boxes from the unfit targets, so the move, the deletion and the copy went
    // through without a message.
    EXPECT_EQ(boxes.size(), 2u);
}
