// The cloud-disk panel in a host window, offscreen, against the cloud peer:
// the accounts' tree, the list of a clicked folder and the navigation.
#include "CloudPanelHost.h"

#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "cloud/service/UlverinWorkers.h"

#include <json/value.h>

using namespace cloudpanel_test;

namespace {

// Drives the panel with clicks, keys and notifications, then compares what the peer was asked,
// what the node cache holds and what the controls show. Tests prepare the peer's folders or delays
// before they open the panel, and wait with Pump wherever a sign-in or a listing has to arrive
// first. The peer, the host and the recorded prompts belong to the fixture, so a test that repeats
// a step clears the log and the prompts in between. A test that closes the host itself also
// deletes it and sets the pointer to null.
std::wstring Text(DirTreeNode* node)
{
    return node ? node->text : L"<none>";
}

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// The picture file of a row's Name cell.
std::wstring NamePicture(CControlUI* row)
{
    // The cast gives null for a null row and for a row that is no container. Both end in the text
    // for a missing cell, so a comparison fails with a readable value instead of a crash.
    auto* box = dynamic_cast<CContainerUI*>(row);
    CControlUI* name = box ? box->FindSubControl(L"Name") : nullptr;
    if (!name)
        return L"<no name cell>";
    const std::wstring image = name->GetBkImage() ? name->GetBkImage() : L"";
    const size_t from = image.find(L"file='");
    // For file='a.png' dest='0,0' from is 0, the name starts at 6 and its closing quote is at 11,
    // so 11 - 0 - 6 = 5 characters are taken. Without the opening part, to becomes npos as well,
    // and the picture text is returned whole.
    const size_t to = from == std::wstring::npos ? from : image.find(L'\'', from + 6);
    return to == std::wstring::npos ? image : image.substr(from + 6, to - from - 6);
}

} // namespace

// Reads the tree twice: while both sign-ins are held back, when the account nodes carry their
// marks, and after ReleaseDelays, when the marks have given way to the personal roots.
TEST_F(PanelTest, AccountsShowTheirMarksThenTheirPersonalRootsCachedOnce)
{
    // Both sign-ins wait, so the marks can be seen.
    peer->Delay("/auth/login", std::chrono::milliseconds(3000), 2);
    Open();
    const std::wstring annNode = L"Security cloud disk\\" + std::wstring(kAnn);
    const std::wstring bobNode = L"Security cloud disk\\" + std::wstring(kBob);
    ASSERT_TRUE(Pump([&] { return Node(annNode) && Node(bobNode); }));
    EXPECT_TRUE(Contains(Text(Node(L"Security cloud disk")), L"Security cloud disk"));
    EXPECT_TRUE(Contains(Text(Node(annNode)), L"(Login)")) << DuiToUtf8(Text(Node(annNode)));
    EXPECT_TRUE(Contains(Text(Node(bobNode)), L"(Login)"));
    EXPECT_EQ(Panel().CurrentLocation().kind, 10);
    peer->ReleaseDelays();

    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    for (const std::wstring account : {kAnn, kBob}) {
        DirTreeNode* node = Node(L"Security cloud disk\\" + account);
        // The bracket is left open on purpose: the text then matches both "(Login)" and "(Login
        // failed)", so either mark left on the node fails the check.
        EXPECT_FALSE(Contains(Text(node), L"(Login")) << DuiToUtf8(Text(node));
        // Asserted, because the next line reads the first child.
        ASSERT_EQ(node->children.size(), 1u);
        DirTreeNode* personal = node->children[0];
        EXPECT_EQ(personal->kind, 12);
        // A node's user data is its access path, and each level adds a bar and an id. The personal
        // node has the account followed by |p, and its first child adds |f-mybox to that.
        EXPECT_EQ(std::wstring(personal->element->GetUserData()), account + L"|p");
        const std::vector<std::pair<std::wstring, int>> roots = {
            {L"f-mybox", 16}, {L"f-myshare", 17}, {L"f-transferstation", 18}, {L"f-recycle", 19}};
        ASSERT_EQ(personal->children.size(), roots.size());
        for (size_t i = 0; i < roots.size(); ++i) {
            EXPECT_EQ(personal->children[i]->kind, roots[i].second);
            EXPECT_EQ(std::wstring(personal->children[i]->element->GetUserData()),
                      account + L"|p|" + roots[i].first);
        }
        // The roots are in the node cache under their display paths.
        struct Row
        {
            std::wstring access, display, name;
        };
        const std::wstring top = L"Security cloud disk\\" + account;
        // The access path is made of ids and the display path of captions, so each row needs both.
        // The name need not be the last caption of the path: the enterprise root lies at
        // "Enterprise cloud disk" but is named org.example.
        const std::vector<Row> rows = {
            {account + L"|p|f-mybox", top + L"\\Personal cloud disk\\My cloud disk", L"My cloud disk"},
            {account + L"|p|f-recycle", top + L"\\Personal cloud disk\\Recycle bin", L"Recycle bin"},
            {account + L"|e|f-enterprisefolder", top + L"\\Enterprise cloud disk", L"org.example"},
            {account + L"|e|f-recycle-enterprise", top + L"\\Enterprise cloud disk\\Enterprise recycle bin",
             L"Enterprise recycle bin"},
        };
        for (const Row& r : rows) {
            // A new record for each row, so that values read for the row before cannot pass for
            // this one when the lookup finds nothing.
            CloudFileCache cached;
            CSqliteCloudStorage::SelectRowByAccessPath(cached, DuiToUtf8(r.access));
            EXPECT_EQ(cached.m_strDisplayPath, DuiToUtf8(r.display)) << DuiToUtf8(r.access);
            EXPECT_EQ(cached.m_info.name, DuiToUtf8(r.name)) << DuiToUtf8(r.access);
        }
    }
    // The roots were asked once per account.
    int rootAsks = 0;
    // The count comes first because at() throws for a form without the field. The result is a bool
    // and adds 0 or 1 for each request, so two accounts that ask once each make 2.
    for (const auto& r : peer->Requests("/folder/getChildren"))
        rootAsks += r.form.count("folderId") && r.form.at("folderId") == "f-root";
    EXPECT_EQ(rootAsks, 2);
}

// Goes down by a tree click and two double clicks, back and forward by the buttons, and up by the
// breadcrumb. Each folder on the way holds different names, so waiting for the rows also shows
// that the right folder was read.
TEST_F(PanelTest, FoldersAreBrowsedByTreeRowsBreadcrumbAndHistory)
{
    // The ids that AddFolder returns are kept because the folders inside need them as their
    // parent, and the access path checked below is built from them.
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    peer->AddFolder("f-mybox", "Archive");
    const std::string q3 = peer->AddFolder(reports, "Q3");
    peer->AddFolder(q3, "Drafts");
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    const std::wstring mybox = MyBox(kAnn);
    ClickNode(mybox);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Archive", L"Reports"}; }));
    EXPECT_EQ(Panel().CurrentLocation().kind, 16);
    EXPECT_EQ(Panel().CurrentLocation().access, std::wstring(kAnn) + L"|p|f-mybox");
    // Newest first: the folder made last comes first.
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Archive", L"Reports"}));
    CListHeaderUI* header = List().GetHeader();
    ASSERT_EQ(header->GetCount(), 3);
    EXPECT_EQ(std::wstring(header->GetItemAt(0)->GetName()), L"Name");
    EXPECT_EQ(std::wstring(header->GetItemAt(2)->GetName()), L"Size");
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{kAnn, L"Personal cloud disk", L"My cloud disk"}));
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()), L"My cloud disk");

    // A double click enters a folder row.
    auto enter = [&](const std::wstring& name) {
        const auto names = RowNames();
        // For a name that is not listed, find returns the end and at equals the number of rows.
        // ASSERT_LT then leaves the lambda before a row that does not exist is fetched; it ends
        // only the lambda, and the wait after the call fails the test.
        const int at = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        ASSERT_LT(at, static_cast<int>(names.size())) << DuiToUtf8(name);
        ::UpdateWindow(host->GetHWND());
        // The row is scrolled into view before its position is read, as the double click goes to
        // window coordinates and has to hit a row that can be seen.
        RECT r = List().BringRowIntoView(at)->GetPos();
        Offscreen::DoubleClick(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        DuiPumpPending();
    };
    enter(L"Reports");
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Q3"}; }));
    enter(L"Q3");
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Drafts"}; }));
    // The same place in both notations: the display path ends in the names Reports and Q3, the
    // access path in the ids the peer gave them.
    EXPECT_EQ(Panel().CurrentLocation().display, mybox + L"\\Reports\\Q3");
    EXPECT_EQ(Panel().CurrentLocation().access,
              std::wstring(kAnn) + L"|p|f-mybox|" + DuiFromUtf8(reports) + L"|" + DuiFromUtf8(q3));
    EXPECT_EQ(Crumbs(),
              (std::vector<std::wstring>{kAnn, L"Personal cloud disk", L"My cloud disk", L"Reports", L"Q3"}));
    EXPECT_EQ(Panel().BackCount(), 4);

    auto click = [&](const wchar_t* name) {
        ::UpdateWindow(host->GetHWND());
        POINT p = host->Center(name);
        Offscreen::Click(host->GetHWND(), p.x, p.y);
        DuiPumpPending();
    };
    click(L"ulverin_btnBack");
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Q3"}; }));
    // One step back leaves one location to go forward to. Taking that step uses it up, and so the
    // button is expected to be disabled afterwards.
    EXPECT_EQ(Panel().ForwardCount(), 1);
    EXPECT_TRUE(host->Find(L"ulverin_btnForward")->IsEnabled());
    click(L"ulverin_btnForward");
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Drafts"}; }));
    EXPECT_FALSE(host->Find(L"ulverin_btnForward")->IsEnabled());

    // The breadcrumb button of My cloud disk goes there and selects its node.
    for (int i = 1; i <= 10; ++i) {
        // Which button carries a caption depends on the depth of the location, so the button is
        // looked up by its text. The loop stops after the click, because the click navigates and
        // the buttons then stand for another location.
        CControlUI* b = host->Find((L"ulverin_ButtonFoot" + std::to_wstring(i)).c_str());
        if (b->IsVisible() && std::wstring(b->GetText()) == L"My cloud disk") {
            click(b->GetName().c_str());
            break;
        }
    }
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Archive", L"Reports"}; }));
    EXPECT_EQ(Panel().CurrentLocation().display, mybox);
    EXPECT_EQ(Panel().CurrentLocation().kind, 16);
    // A tree item's control is named by its display path, so the name tells which node is selected
    // even where two accounts have nodes with the same caption.
    auto* selected = Tree().GetItemAt(Tree().GetCurSel());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(std::wstring(selected->GetName()), mybox);
}

// Follows one folder from the edit to the peer, the cache and the list, and then makes a second
// one that is ended with Escape.
TEST_F(PanelTest, NewFoldersAreMadeOnThePeerAndInTheCacheOnce)
{
    peer->AddFolder("f-mybox", "Reports");
    OpenMyBox({L"Reports"});
    const std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
    ClickControl(L"ulverin_btnNewFolder");
    CControlUI* edit = host->Find(L"ulverin_createrename");
    ASSERT_TRUE(edit->IsVisible());
    EXPECT_EQ(std::wstring(edit->GetText()), L"New folder");
    // The layouts after it opened leave it where it was put, over its row.
    InvalidateRect(host->GetHWND(), nullptr, FALSE);
    UpdateWindow(host->GetHWND());
    DuiPumpPending();
    // Both rectangles are read after the repaint, so they show where the layout finally left the
    // editor and the list.
    const RECT at = edit->GetPos(), list = List().GetPos();
    EXPECT_GT(at.right - at.left, 50) << "the editor cannot be seen";
    EXPECT_GT(at.bottom - at.top, 10) << "the editor cannot be seen";
    EXPECT_TRUE(at.top >= list.top && at.bottom <= list.bottom) << "the editor is not over the list";
    TypeAndEnd(L"Plans");
    const std::string plans = peer->FindNode("f-mybox", "Plans");
    // Without an id the access path below would end in a bare bar, and the cache would be asked
    // for the wrong node.
    ASSERT_FALSE(plans.empty());
    const CloudFileCache row = Cached(mybox + L"|" + DuiFromUtf8(plans));
    EXPECT_EQ(row.m_strDisplayPath, DuiToUtf8(MyBox(kAnn)) + "\\Plans");
    EXPECT_EQ(row.m_strParentAccessPath, DuiToUtf8(mybox));
    EXPECT_EQ(row.m_info.nodeRights, 381);
    // The new row is added at the end. A fresh listing would put Plans first as the newer folder,
    // so this order also shows that the list was not read again.
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Reports", L"Plans"}));
    EXPECT_FALSE(edit->IsVisible());
    EXPECT_TRUE(host->Find(L"ulverin_btnNewFolder")->IsEnabled());

    // Escape keeps the proposed name, and the focus loss after it makes
    // no second folder.
    peer->ClearLog();
    ClickControl(L"ulverin_btnNewFolder");
    // The button has left the focus on the new-folder edit, so the text lands there. It differs
    // from the proposed name, which makes it visible on the peer which of the two was used.
    host->PM().GetFocus()->SetText(L"ignored");
    Panel().ResponseDefaultKeyEvent(VK_ESCAPE);
    List().SetFocus();
    DuiPumpPending();
    EXPECT_EQ(peer->Requests("/folder/createFolder").size(), 1u);
    EXPECT_FALSE(peer->FindNode("f-mybox", "New folder").empty());
    EXPECT_TRUE(peer->FindNode("f-mybox", "ignored").empty());
    EXPECT_TRUE(boxes.empty());
}

// A name the panel accepts reaches the peer and fails through the scripted answer. A name it does
// not accept brings up a prompt, and the proposed name is sent in its place.
TEST_F(PanelTest, RefusedNewFoldersAndBadNamesLeaveNoTrace)
{
    peer->AddFolder("f-mybox", "Reports");
    OpenMyBox({L"Reports"});
    struct Case
    {
        const char* what;
        std::wstring typed;
        const char* answer;    // the peer's scripted answer, none: its own
        std::wstring box;      // caption|text of the prompt, empty for none
        std::wstring madeName; // folder on the peer afterwards, empty for none
    };
    // A folder not made is said, whether refused or not answered readably.
    const std::wstring notMade = L"Prompt|The cloud disk did not make the folder\n";
    // The order of the cases counts. a/b falls back to "New folder", which then exists on the
    // peer, so the proposal for the case after it is "New folder(1)". The two cases before them
    // make no folder and leave the first proposal free.
    const Case cases[] = {
        {"refused by the service", L"Taken", R"({"status":"0","message":"refused"})", notMade + L"Taken",
         L""},
        {"an unreadable answer", L"Lost", R"({"status":)", notMade + L"Lost", L""},
        {"invalid characters fall back to the proposal", L"a/b", nullptr, L"Prompt|" + UlverinText(304),
         L"New folder"},
        {"a trailing dot falls back to the proposal", L"Dots.", nullptr, L"Prompt|File name can't '.'end",
         L"New folder(1)"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        peer->ClearLog();
        // The answer has to be in place before the edit ends, as that sends the request. Cases
        // without one get the peer's own answer, which makes the folder.
        if (c.answer)
            peer->Script("/folder/createFolder", 200, c.answer);
        // Both values are taken before the click: the number of rows is compared with the list
        // afterwards, and the listing count tells a new reading from the one already shown.
        const size_t before = RowNames().size();
        const int listed = host->listings;
        ClickControl(L"ulverin_btnNewFolder");
        TypeAndEnd(c.typed);
        ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/createFolder").size() == 1; })) << c.what;
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box})
            << c.what;
        if (c.madeName.empty()) {
            // The list is read again and shows what the peer holds.
            ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/getChildren").size() == 1; })) << c.what;
            // The reading's end replaces the rows and the details: the next
            // case goes after it.
            ASSERT_TRUE(Pump([&] {
                // The number of rows alone could match before the new listing is in, so the wait
                // also needs a higher listing count and an idle list.
                return host->listings > listed && Panel().ListUpdateIdle() && RowNames().size() == before;
            })) << c.what;
            std::vector<CloudFileCache> cached;
            CSqliteCloudStorage::SelectChildren(DuiToUtf8(std::wstring(kAnn) + L"|p|f-mybox"), cached);
            // The cache must hold as many children as the list had rows before, so a folder that
            // was not made has left no record behind.
            EXPECT_EQ(cached.size(), before) << c.what;
        } else {
            EXPECT_FALSE(peer->FindNode("f-mybox", DuiToUtf8(c.madeName)).empty()) << c.what;
            EXPECT_EQ(RowNames().size(), before + 1) << c.what;
            const std::wstring details(host->Find(L"ulverin_FileInfo_1")->GetText());
            // rfind with position 0 looks only at the very start, so 0 means that the text begins
            // with the name. The four blanks belong to the check: without them "New folder" would
            // also match the details of "New folder(1)".
            EXPECT_EQ(details.rfind(c.madeName + L"    ", 0), 0u) << c.what << ": " << DuiToUtf8(details);
        }
    }
}

// Renames the second row once for each case and compares the peer, the cache, the list and the
// details with the name it should have afterwards, whether the rename was refused or not.
TEST_F(PanelTest, F2RenamesOnThePeerInTheCacheAndTheList)
{
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    peer->AddFolder("f-mybox", "Archive");
    OpenMyBox({L"Archive", L"Reports"});
    // The path is built from ids, so it finds the same cached node before and after the rename.
    // Only the display path, checked after the loop, changes with the name.
    const std::wstring access = std::wstring(kAnn) + L"|p|f-mybox|" + DuiFromUtf8(reports);
    struct Case
    {
        const char* what;
        std::wstring typed;
        std::wstring box;
        std::string peerName;
    };
    // The first name differs from the listed "Archive" only in its case and is still refused. The
    // accepted rename comes last: the cases before it expect the row to be called Reports, and the
    // check after the loop expects the new name.
    const Case cases[] = {
        {"a name already listed", L"archive", L"Rename|This position has been contain the same file!",
         "Reports"},
        // The refusal names the characters, as the file box's does.
        {"invalid characters", L"a:b",
         L"Prompt|The file name cannot contain the following characters:\r\n\\ / : * ? \" \u2039 \u203a |",
         "Reports"},
        {"a new name", L"Reports 2026", L"", "Reports 2026"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // The name is read from the row in each round, so the click does not rely on what an
        // earlier case left there.
        ClickRow(List().RowCell(1, L"Name"));
        Panel().ResponseDefaultKeyEvent(VK_F2);
        ASSERT_TRUE(host->Find(L"ulverin_rename")->IsVisible()) << c.what;
        // Painted, the editor stays over the row's name, where it shows what is typed.
        ::InvalidateRect(host->GetHWND(), nullptr, FALSE);
        ::UpdateWindow(host->GetHWND());
        DuiPumpPending();
        const RECT edit = host->Find(L"ulverin_rename")->GetPos();
        const RECT row = List().BringRowIntoView(1)->GetPos();
        EXPECT_TRUE(edit.right - edit.left > 100 && edit.top == row.top && edit.bottom == row.bottom)
            << c.what << ": " << edit.left << "," << edit.top << "," << edit.right << "," << edit.bottom;
        TypeAndEnd(c.typed);
        // An empty box stands for no prompt at all. It has to become an empty vector, since a
        // vector with one empty string would mean one prompt without text.
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box})
            << c.what;
        // The id found under the name must be the one from the start, which shows that the node
        // was renamed and not replaced by a new one.
        EXPECT_EQ(peer->FindNode("f-mybox", c.peerName), reports) << c.what;
        EXPECT_EQ(Cached(access).m_info.name, c.peerName) << c.what;
        EXPECT_EQ(List().RowCell(1, L"Name"), DuiFromUtf8(c.peerName)) << c.what;
        // The details name the row as it is now.
        const std::wstring details(host->Find(L"ulverin_FileInfo_1")->GetText());
        EXPECT_EQ(details.rfind(DuiFromUtf8(c.peerName) + L"    ", 0), 0u)
            << c.what << ": " << DuiToUtf8(details);
    }
    EXPECT_EQ(Cached(access).m_strDisplayPath, DuiToUtf8(MyBox(kAnn)) + "\\Reports 2026");
}

// Keys pressed on the host window, by where the focus is: what the peer was
// asked, how often a row was opened, and where the focus and the edits are.
TEST_F(PanelTest, KeysOnTheHostAreTakenOnceByTheFocusedPart)
{
    peer->AddFile("f-mybox", "notes.txt", 10, 1);
    peer->AddFolder("f-mybox", "Reports");
    OpenMyBox({L"Reports", L"notes.txt"});
    RecordingOpener opener(dir / "opener");
    std::vector<std::wstring> fetches;
    // The callback only records the line and answers true, so a file that is opened can be counted
    // as a fetch without a transfer.
    Panel().SetDownloadFilesToFun([&](const std::wstring& line) {
        fetches.push_back(line);
        return true;
    });
    struct Activations : INotifyUI
    {
        // The comparison adds 1 for an activated row and 0 for every other notification that
        // passes through here.
        void Notify(TNotifyUI& msg) override { count += msg.sType == DUI_MSGTYPE_ITEMACTIVATE; }
        int count = 0;
    } opened;
    host->PM().AddNotifier(&opened);
    // Where the focus is when the key is pressed: on the list, in the rename edit opened with F2,
    // in the edit opened by the new-folder button, or in the search edit.
    enum Start { kList, kRename, kNewFolder, kSearch };
    // The rows build on each other: Enter while renaming turns notes.txt into memo.txt, and the
    // rows after it expect that name. A null row selects nothing, a null focused expects no
    // control in focus, and a null editShown expects both editors hidden.
    const struct
    {
        const char* what;
        Start start;
        const wchar_t* row;   // selected first
        const wchar_t* typed; // into the edit the start leaves focused
        int key;
        const char* renamed;  // the row's name on the peer afterwards
        size_t renames, folders;
        int opens;
        const wchar_t* focused;
        const wchar_t* editShown;
    } keys[] = {
        {"F2 in the list", kList, L"notes.txt", nullptr, VK_F2, "notes.txt", 0, 0, 0, L"ulverin_rename",
         L"ulverin_rename"},
        {"F2 in the search edit", kSearch, L"notes.txt", L"", VK_F2, "notes.txt", 0, 0, 0, L"ulverin_search", nullptr},
        {"Delete while renaming", kRename, L"notes.txt", L"memo.txt", VK_DELETE, "notes.txt", 0, 0, 0,
         L"ulverin_rename", L"ulverin_rename"},
        {"Esc while renaming", kRename, L"notes.txt", L"memo.txt", VK_ESCAPE, "notes.txt", 0, 0, 0, nullptr, nullptr},
        {"Enter while renaming", kRename, L"notes.txt", L"memo.txt", VK_RETURN, "memo.txt", 1, 0, 0,
         L"ulverin_file_list", nullptr},
        {"Enter in the new-folder edit", kNewFolder, nullptr, L"Plans", VK_RETURN, "memo.txt", 0, 1, 0,
         L"ulverin_file_list", nullptr},
        {"Esc in the new-folder edit", kNewFolder, nullptr, L"ignored", VK_ESCAPE, "memo.txt", 0, 1, 0, nullptr,
         nullptr},
        {"Enter in the list", kList, L"memo.txt", nullptr, VK_RETURN, "memo.txt", 0, 0, 1, L"ulverin_file_list",
         nullptr},
        {"F3 in the list", kList, L"memo.txt", nullptr, 0x72, "memo.txt", 0, 0, 0, L"ulverin_search", nullptr},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        if (k.row)
            ClickRow(k.row);
        List().SetFocus();
        if (k.start == kRename) {
            Offscreen::Key(host->GetHWND(), VK_F2);
            DuiPumpPending();
            ASSERT_EQ(host->PM().GetFocus(), host->Find(L"ulverin_rename"));
        } else if (k.start == kNewFolder) {
            ClickControl(L"ulverin_btnNewFolder");
            ASSERT_EQ(host->PM().GetFocus(), host->Find(L"ulverin_createrename"));
        } else if (k.start == kSearch) {
            host->Find(L"ulverin_search")->SetFocus();
        }
        if (k.typed)
            host->PM().GetFocus()->SetText(k.typed);
        // Cleared after the start has been set up and right before the key, so the counts below
        // belong to this key alone.
        peer->ClearLog();
        opened.count = 0;
        fetches.clear();
        Offscreen::Key(host->GetHWND(), k.key);
        DuiPumpPending();
        CControlUI* focus = host->PM().GetFocus();
        EXPECT_EQ(focus ? std::wstring(focus->GetName()) : L"<none>", k.focused ? k.focused : L"<none>");
        for (const wchar_t* edit : {L"ulverin_rename", L"ulverin_createrename"})
            EXPECT_EQ(host->Find(edit)->IsVisible(), k.editShown && std::wstring(edit) == k.editShown)
                << DuiToUtf8(edit);
        EXPECT_EQ(peer->Requests("/cnode/rename").size(), k.renames);
        EXPECT_EQ(peer->Requests("/folder/createFolder").size(), k.folders);
        EXPECT_FALSE(peer->FindNode("f-mybox", k.renamed).empty());
        EXPECT_EQ(opened.count, k.opens);
        // Opening a row fetches its file once. Enter in the list therefore expects one activation
        // and one fetch, and every other key expects none of either.
        EXPECT_EQ(fetches.size(), static_cast<size_t>(k.opens)) << "the file was fetched to be opened";
        // Delete pressed inside the rename edit is the case that matters here: it belongs to the
        // text and must not remove the selected row.
        EXPECT_EQ(peer->Requests("/cnode/delCNode").size(), 0u);
        // F2 in the list and Delete while renaming leave the editor open. It is closed here
        // without renaming the row, since the rows that follow still select notes.txt.
        if (host->Find(L"ulverin_rename")->IsVisible())
            Panel().FinishRename(1);
        List().SetFocus();
        DuiPumpPending();
    }
    // Escape kept the proposed name; Enter made the typed one; nothing else.
    EXPECT_FALSE(peer->FindNode("f-mybox", "Plans").empty());
    EXPECT_FALSE(peer->FindNode("f-mybox", "New folder").empty());
    EXPECT_TRUE(peer->FindNode("f-mybox", "ignored").empty());
    // The four rows are Reports, memo.txt, and the two folders made by the keys, Plans and New
    // folder.
    EXPECT_EQ(RowNames().size(), 4u);

    // Ctrl with a key typed into a rename is the edit's: no row goes to the cloud clipboard, none is selected.
    ClickRow(L"memo.txt");
    List().SetFocus();
    Offscreen::Key(host->GetHWND(), VK_F2);
    DuiPumpPending();
    ASSERT_EQ(host->PM().GetFocus(), host->Find(L"ulverin_rename"));
    // Ctrl+A taken by the list would select all four rows, and Ctrl+C or Ctrl+X would put an id on
    // the clipboard. One selected row and an empty clipboard show that the edit kept the keys.
    for (const int key : {'C', 'X', 'A'}) {
        Offscreen::Key(host->GetHWND(), key, true);
        DuiPumpPending();
        EXPECT_TRUE(TheCloudClipboard().ids.empty()) << key;
        EXPECT_EQ(List().GetSelectedIndices().size(), 1u) << key;
    }
    Offscreen::Key(host->GetHWND(), VK_ESCAPE);
    DuiPumpPending();
    EXPECT_FALSE(host->Find(L"ulverin_rename")->IsVisible());

    // Ctrl+A in the list selects every row; Delete moves them to the recycle bin.
    List().SetFocus();
    Offscreen::Key(host->GetHWND(), 'A', true);
    DuiPumpPending();
    EXPECT_EQ(List().GetSelectedIndices().size(), 4u);
    Offscreen::Key(host->GetHWND(), VK_DELETE);
    DuiPumpPending();
    // The rows are gone as soon as the key has been handled, while the request may still be on its
    // way and has to be waited for. A single request covers all four rows.
    EXPECT_TRUE(RowNames().empty());
    EXPECT_TRUE(Pump([&] { return peer->Requests("/cnode/delCNode").size() == 1; }));
    // The notifier is a local of this test and the host outlives the test body, so it has to leave
    // the host's list before it is destroyed.
    host->PM().RemoveNotifier(&opened);
}

TEST_F(PanelTest, NamesShowAsTypedInBothLanguages)
{
    // Names that would be markup or picture attributes if taken as such.
    const std::string folder = "<b>{i x.png}{x 90}";
    const std::string file = "a.png' dest='0,0,0,0";
    Json::Value nodes(Json::arrayValue);
    // The first letter of the id decides the type: f-70 becomes a folder and d-71 a file.
    auto node = [&](const std::string& id, const std::string& name, int64_t size, const char* view) {
        Json::Value n(Json::objectValue);
        n["id"] = id, n["name"] = name, n["type"] = id[0] == 'f' ? "folder" : "file";
        n["size"] = Json::Int64(size), n["logicSize"] = Json::Int64(size),
        n["physicalSize"] = Json::Int64(size);
        // The size is added to the date, so the larger file is also the newer one. 12288, 2048 and
        // 1024 give the order in which the files are expected below, after the folder.
        n["viewSize"] = view, n["operatorDate"] = Json::Int64(1700000000000LL + size), n["rid"] = "";
        nodes.append(n);
    };
    node("f-70", folder, 0, "");
    node("d-71", file, 12288, "12 KB");
    node("d-72", "季度报告.doc", 2048, "2 KB");
    // Longer than the name column: it ends with an ellipsis.
    node("d-73", "Minutes of the quarterly planning meeting with every department.docx", 1024, "1 KB");
    peer->SetChildren("f-mybox", nodes);
    peer->SetChildren("f-70", Json::Value(Json::arrayValue));
    const struct
    {
        int language;
        const char* shot;
    } runs[] = {{1, "panel_mybox_en.png"}, {0, "panel_mybox_ch.png"}};
    // Each pass opens its own host in one language and takes it down at the end, so the second
    // pass starts with a new panel.
    for (const auto& run : runs) {
        OpenMyBox({DuiFromUtf8(folder), DuiFromUtf8(file), L"季度报告.doc",
                   L"Minutes of the quarterly planning meeting with every department.docx"},
                  run.language);
        ClickRow(DuiFromUtf8(folder));
        EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText())
                      .rfind(DuiFromUtf8(folder) + L"    ", 0),
                  0u);
        ::UpdateWindow(host->GetHWND());
        const std::string shot =
            (fs::temp_directory_path() / ("cloudpanel_" + std::string(run.shot))).string();
        ASSERT_TRUE(Offscreen::Screenshot(host->GetHWND(), shot));
        frame_test::ExpectMatchesReference(shot, run.shot, "tests/cloudpanel/references");
        // Inside the folder its breadcrumb button carries the name as text.
        const int before = Panel().BackCount();
        RECT r = List().BringRowIntoView(0)->GetPos();
        Offscreen::DoubleClick(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        DuiPumpPending();
        ASSERT_EQ(Panel().BackCount(), before + 1);
        // The button would read the name as markup, so its text is the escaped form. The location
        // keeps the name as the peer sent it.
        EXPECT_EQ(Crumbs().back(), std::wstring(CRenderEngine::EscapeHtmlText(DuiFromUtf8(folder).c_str())));
        EXPECT_EQ(Panel().CurrentLocation().display, MyBox(kAnn) + L"\\" + DuiFromUtf8(folder));
        // Messages left by the closing are handled while the object still exists. Then it is
        // deleted, and the pointer is cleared so that nothing reaches the old window through it.
        host->Close();
        DuiPumpPending();
        delete host;
        host = nullptr;
        // The next pass signs the accounts in again and must not find those of this pass in the
        // map.
        ClearAccountMap();
    }
}

TEST_F(PanelTest, DeepFoldersShowTheirLastLevelsAfterTheOverflowMark)
{
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    // Display and access path grow side by side in the loop, one by names and the other by ids.
    // After two levels they end in \Level 1\Level 2 and in the two ids the peer returned for these
    // folders.
    std::wstring display = MyBox(kAnn), access = std::wstring(kAnn) + L"|p|f-mybox";
    std::string parent = "f-mybox";
    std::vector<std::wstring> names;
    for (int level = 1; level <= 12; ++level) {
        // The last name is wider than a level button: it ends with an ellipsis.
        const std::string name =
            "Level " + std::to_string(level) + (level == 12 ? " with a name longer than any button" : "");
        parent = peer->AddFolder(parent, name);
        names.push_back(DuiFromUtf8(name));
        display += L"\\" + names.back();
        access += L"|" + DuiFromUtf8(parent);
    }
    // Goes straight to the deepest folder with the paths built above, without opening the levels
    // between.
    Panel().Navigate(16, display, access);
    ::UpdateWindow(host->GetHWND());
    const std::vector<std::wstring> crumbs = Crumbs();
    ASSERT_FALSE(crumbs.empty());
    // The location has 15 parts: the account, the personal disk, My cloud disk and 12 levels. At
    // most 10 fit on the buttons, so the upper ones have to give way.
    EXPECT_LE(crumbs.size(), 10u);
    // The deepest levels, in order, after the mark; the top root stays.
    EXPECT_EQ(crumbs.back(), names.back());
    // Compared from the end backwards, button by button. There are at most 10 captions against 12
    // names, so the comparison stays within the names.
    EXPECT_TRUE(std::equal(crumbs.rbegin(), crumbs.rend(), names.rbegin()));
    EXPECT_TRUE(host->Find(L"ulverin_LabelFoot0")->IsVisible());
    EXPECT_TRUE(host->Find(L"ulverin_ButtonFootCloud")->IsVisible());
    // No button, mark or separator runs past the address bar, and each
    // visible button is followed by the next visible control without a gap.
    const RECT bar = host->Find(L"ulverin_HorAddressBar")->GetPos();
    // The right edge of the last visible control. Each visible mark or button must begin exactly
    // there and then moves it on, so both a gap and an overlap show up as a difference.
    int right = host->Find(L"ulverin_ButtonFootCloud")->GetPos().right;
    for (int i = 0; i <= 10; ++i)
        for (const std::wstring& name :
             {L"ulverin_LabelFoot" + std::to_wstring(i), L"ulverin_ButtonFoot" + std::to_wstring(i)}) {
            CControlUI* c = host->Find(name.c_str());
            // Hidden controls take no part in the chain, and not every number needs to have both a
            // label and a button.
            if (!c || !c->IsVisible())
                continue;
            const RECT r = c->GetPos();
            EXPECT_EQ(r.left, right) << DuiToUtf8(name);
            EXPECT_LE(r.right, bar.right) << DuiToUtf8(name);
            right = r.right;
        }
    // The name of level 12 is too long for its button, so the button's width has to stop at the
    // maximum.
    EXPECT_EQ(host->Find(L"ulverin_ButtonFoot10")->GetFixedWidth(),
              host->Find(L"ulverin_ButtonFoot10")->GetMaxWidth());
    // The empty folder's list, then the picture.
    ASSERT_TRUE(Pump([&] {
        // An empty list alone could also mean that the answer is not here yet. The columns and the
        // hidden loading picture tell that the folder has been read and is really empty.
        CListHeaderUI* header = List().GetHeader();
        return header->GetCount() == 3 && std::wstring(header->GetItemAt(0)->GetName()) == L"Name" &&
               RowNames().empty() && !host->Find(L"ulverin_myloading")->IsVisible();
    }));
    ::UpdateWindow(host->GetHWND());
    const std::string shot = (fs::temp_directory_path() / "cloudpanel_breadcrumb.png").string();
    ASSERT_TRUE(Offscreen::Screenshot(host->GetHWND(), shot));
    frame_test::ExpectMatchesReference(shot, "panel_breadcrumb.png", "tests/cloudpanel/references");
}

TEST_F(PanelTest, ExitEmptiesTheNodeCache)
{
    peer->AddFolder("f-mybox", "Reports");
    OpenMyBox({L"Reports"});
    std::vector<CloudFileCache> rows;
    CSqliteCloudStorage::SelectChildren(DuiToUtf8(std::wstring(kAnn) + L"|p|f-mybox"), rows);
    // Asserted first, since an empty cache after the exit proves something only if the folder's
    // child was in it before.
    ASSERT_EQ(rows.size(), 1u);
    // The notification is sent and not posted, so the panel has dealt with it when the call
    // returns and the cache can be read at once.
    host->PM().SendNotify(host->panel, L"ExitUlverin", 0, 0, false);
    rows.clear();
    CSqliteCloudStorage::SelectChildren(DuiToUtf8(std::wstring(kAnn) + L"|p|f-mybox"), rows);
    EXPECT_TRUE(rows.empty());
    // The children are found through their parent, so their absence says nothing about the
    // folder's own row. That row is looked up by its path, and the record stays empty when there
    // is none.
    CloudFileCache root;
    CSqliteCloudStorage::SelectRowByAccessPath(root, DuiToUtf8(std::wstring(kAnn) + L"|p|f-mybox"));
    EXPECT_TRUE(root.m_strAccessPath.empty());
}

TEST_F(PanelTest, DetailsDescribeTheLocationOrTheSelectedRow)
{
    Json::Value nodes(Json::arrayValue);
    auto node = [&](const std::string& id, const std::string& name, int shares) {
        Json::Value n(Json::objectValue);
        n["id"] = id, n["name"] = name, n["type"] = id[0] == 'f' ? "folder" : "file";
        n["size"] = 2048, n["viewSize"] = id[0] == 'f' ? "" : "2 KB", n["shareNum"] = shares, n["rid"] = "";
        n["createDate"] = Json::Int64(1700000000000LL), n["operatorDate"] = Json::Int64(1700086400000LL);
        nodes.append(n);
    };
    node("d-81", "plan.doc", 3);
    node("f-82", "Reports", 0);
    peer->SetChildren("f-mybox", nodes);
    OpenMyBox({L"Reports", L"plan.doc"});
    auto text = [&](const wchar_t* name) { return std::wstring(host->Find(name)->GetText()); };
    auto picture = [&] { return std::wstring(host->Find(L"ulverin_Big_Icon")->GetBkImage()); };
    // The location: its kind's picture and its caption.
    EXPECT_EQ(picture(), L"Ulverin/UlverinWnd/Big_CloudMyBox.png");
    EXPECT_EQ(text(L"ulverin_FileInfo_1"), L"My cloud disk");
    // The peer sends milliseconds and FormatTime64 takes seconds: 1700000000000 becomes
    // 1700000000. The modification date is 86,400 seconds later, exactly one day, so two swapped
    // dates would be noticed.
    const std::wstring times =
        L"Creation date:" + FormatTime64(1700000000) + L"    Modification date:" + FormatTime64(1700086400);
    // The folder has an empty view size, so the blank after "Size:" and the four blanks before
    // "Share" meet and leave five in a row.
    const struct
    {
        const wchar_t* row;
        std::wstring picture, first;
    } cases[] = {
        // A document: the large twin of its type picture, the view size and
        // the share count, the format's final blank included.
        {L"plan.doc", L"Ulverin/BCloudFileImage/doc", L"plan.doc    Size: 2 KB    Share:3time "},
        {L"Reports", L"Ulverin/UlverinWnd/Big_Folder.png", L"Reports    Size:     Share:0time "},
    };
    for (const auto& c : cases) {
        ClickRow(c.row);
        // Only the start of the picture's path is compared. That the whole path names a file in
        // the skin folder is checked below.
        EXPECT_EQ(picture().rfind(c.picture, 0), 0u) << DuiToUtf8(picture());
        EXPECT_EQ(text(L"ulverin_FileInfo_1"), c.first);
        EXPECT_EQ(text(L"ulverin_FileInfo_2"), times);
        const std::string bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : ".";
        EXPECT_TRUE(fs::exists(fs::path(bin) / "skin" / DuiToUtf8(picture()))) << DuiToUtf8(picture());
    }
    // A row whose node is not in the cache has no details.
    CSqliteCloudStorage::DeleteRowsByAccessPrefix(DuiToUtf8(std::wstring(kAnn) + L"|p|f-mybox|d-81"));
    // The details of Reports are shown first, so the empty fields afterwards come from the click
    // on plan.doc and are not simply left from before.
    ClickRow(L"Reports");
    ClickRow(L"plan.doc");
    EXPECT_EQ(picture(), L"");
    EXPECT_EQ(text(L"ulverin_FileInfo_1"), L"");
}

// A node the service lists without its dates shows none, in the list and in
// the details, rather than the first day of 1970.
TEST_F(PanelTest, NodesListedWithoutDatesShowNone)
{
    Json::Value nodes(Json::arrayValue);
    // Both date fields are left out of the node altogether, which is not the same as sending them
    // as 0.
    Json::Value n(Json::objectValue);
    n["id"] = "d-91", n["name"] = "undated.txt", n["type"] = "file", n["rid"] = "";
    n["size"] = 12, n["logicSize"] = 12, n["viewSize"] = "12B";
    nodes.append(n);
    peer->SetChildren("f-mybox", nodes);
    OpenMyBox({L"undated.txt"});
    EXPECT_EQ(List().RowCell(0, L"LastWriteTime"), L"");
    ClickRow(L"undated.txt");
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_2")->GetText()),
              L"Creation date:    Modification date:");
}

// A listing's header sorts it: folders and files each in their group, the
// date and the name by their text, the size by the bytes (90 before 900
// before 10,000), a second click the other way; each row keeps its cells.
TEST_F(PanelTest, ListingsSortByTheirHeadersAndRowsKeepTheirCells)
{
    // The dates are held in seconds, as FormatTime64 takes them, and are multiplied by 1000 for
    // the peer.
    struct Listed
    {
        const char* id;
        const char* name;
        int64_t bytes;
        int64_t date;
    } listed[] = {
        {"f-1", "Beta", 0, 1690000000},        {"f-2", "alpha", 0, 1710000000},
        {"d-3", "c.txt", 900, 1700000000},     {"d-4", "b.txt", 10000, 1700000600},
        {"d-5", "a.txt", 90, 1700086400},
    };
    Json::Value nodes(Json::arrayValue);
    for (const Listed& l : listed) {
        Json::Value n(Json::objectValue);
        n["id"] = l.id, n["name"] = l.name, n["type"] = l.id[0] == 'f' ? "folder" : "file", n["rid"] = "";
        n["size"] = Json::Int64(l.bytes), n["logicSize"] = Json::Int64(l.bytes), n["physicalSize"] = Json::Int64(l.bytes);
        n["viewSize"] = "", n["operatorDate"] = Json::Int64(l.date * 1000);
        nodes.append(n);
    }
    peer->SetChildren("f-mybox", nodes);
    // Newest first, the folders before the files.
    OpenMyBox({L"alpha", L"Beta", L"a.txt", L"b.txt", L"c.txt"});
    auto clickHeader = [&](const wchar_t* column) {
        // Finds the column by the name of its header item and clicks its centre. The return after
        // the click keeps the failure below for a column that no item is named after.
        CListHeaderUI* header = List().GetHeader();
        for (int i = 0; header && i < header->GetCount(); ++i)
            if (CControlUI* item = header->GetItemAt(i); std::wstring(item->GetName()) == column) {
                ::UpdateWindow(host->GetHWND());
                const RECT r = item->GetPos();
                Offscreen::Click(host->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                DuiPumpPending();
                return;
            }
        ADD_FAILURE() << "no header item " << DuiToUtf8(column);
    };
    // Each click starts from the order the one before it left. The first click on a column sorts
    // upwards with the files first; a second click turns both the order and the groups around,
    // which puts the folders on top. Equal sizes keep their order, as alpha and Beta do with 0
    // bytes. By name Beta comes before alpha, because capitals sort before small letters.
    const struct
    {
        const wchar_t* column;
        std::vector<std::wstring> rows;
    } clicks[] = {
        {L"Size", {L"a.txt", L"c.txt", L"b.txt", L"alpha", L"Beta"}},
        {L"Size", {L"alpha", L"Beta", L"b.txt", L"c.txt", L"a.txt"}},
        {L"Name", {L"a.txt", L"b.txt", L"c.txt", L"Beta", L"alpha"}},
        {L"LastWriteTime", {L"c.txt", L"b.txt", L"a.txt", L"Beta", L"alpha"}},
        {L"LastWriteTime", {L"alpha", L"Beta", L"a.txt", L"b.txt", L"c.txt"}},
    };
    for (const auto& c : clicks) {
        clickHeader(c.column);
        EXPECT_EQ(RowNames(), c.rows) << DuiToUtf8(c.column);
        for (int i = 0; i < List().GetCount(); ++i) {
            const std::wstring name = List().RowCell(i, L"Name");
            // The row is matched to its source by name and must still show the date sent with that
            // name, which shows that the cells moved together with their row.
            for (const Listed& l : listed)
                if (DuiToUtf8(name) == l.name)
                    EXPECT_EQ(List().RowCell(i, L"LastWriteTime"), FormatTime64(l.date)) << l.name;
        }
    }
}

// A document listed without the service's size text shows its logical
// size, in the list and in the details.
TEST_F(PanelTest, DocumentsWithoutASizeTextShowTheirLogicalSize)
{
    peer->AddFile("f-mybox", "notes.txt", 2048, 1);
    OpenMyBox({L"notes.txt"});
    // 2048 bytes divided by 1024 give 2, shown with two decimals.
    EXPECT_EQ(List().RowCell(0, L"Size"), L"2.00KB");
    ClickRow(L"notes.txt");
    EXPECT_EQ(
        std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()).rfind(L"notes.txt    Size: 2.00KB", 0), 0u)
        << DuiToUtf8(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()));
}

// A listing the service does not answer, or answers with broken text, keeps
// the rows the list showed and says so in the message bar; the next answered
// listing takes the message away.
TEST_F(PanelTest, UnansweredListingsKeepTheRowsAndSaySo)
{
    peer->AddFile("f-mybox", "notes.txt", 10, 1);
    OpenMyBox({L"notes.txt"});
    // Returns the text only while both the bar and its common part can be seen. An empty result
    // therefore means that the user sees no message, even if the label still holds an old text.
    auto bar = [&] {
        return host->Find(L"ulverin_LayoutMsg")->IsVisible() &&
                       host->Find(L"ulverin_LayoutMsgCommon")->IsVisible()
                   ? std::wstring(host->Find(L"ulverin_LabelMsgText")->GetText())
                   : std::wstring();
    };
    const std::wstring unanswered = L"The cloud disk service did not answer; the list may be out of date";
    // The count is read before the click, so the wait ends only with a listing that came after it.
    // A reading that fails counts too, which lets this return true in the broken cases as well.
    auto refresh = [&] {
        const int listed = host->listings;
        ClickControl(L"ulverin_btnRefresh");
        return Pump([&] { return host->listings > listed && Panel().ListUpdateIdle(); });
    };
    EXPECT_EQ(bar(), L"");
    // The text breaks off inside the first node. The script serves one request, so the refresh
    // after this one gets the peer's own answer again.
    peer->Script("/folder/getChildren", 200, "{\"status\":\"1\",\"data\":[{\"id\":");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(RowNames(), std::vector<std::wstring>{L"notes.txt"});
    EXPECT_EQ(bar(), unanswered);
    // This good listing between the two failures clears the bar, so the message after the peer has
    // stopped must come from the second failure.
    ASSERT_TRUE(refresh());
    EXPECT_EQ(bar(), L"");
    peer->Stop();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(RowNames(), std::vector<std::wstring>{L"notes.txt"});
    EXPECT_EQ(bar(), unanswered);
}

// Without accounts the tab shows its welcome area, whose pictures exist in
// both languages' folders.
TEST_F(PanelTest, WithoutAccountsTheWelcomeAreaShowsItsPictures)
{
    Open();
    // The accounts are emptied and handed over by address. The panel is open already, so the
    // welcome area has to replace an account tree.
    configs.clear();
    host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
    ASSERT_TRUE(Pump([&] { return host->Find(L"ulverin_HorUlverinDisplay")->IsVisible(); }));
    const std::string bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : ".";
    for (const wchar_t* name : {L"ulverin_Ulverinwelcome", L"ulverin_hollisk_ulverin"}) {
        std::string image = DuiToUtf8(std::wstring(host->Find(name)->GetBkImage()));
        const size_t from = image.find("file='") + 6;
        // When the text is missing, find gives npos, and adding 6 wraps around to 5. The right
        // side wraps in the same way, so the two are equal and the assertion stops the test before
        // a wrong part is cut out.
        ASSERT_NE(from, std::string::npos + 6) << image;
        image = image.substr(from, image.find('\'', from) - from);
        std::replace(image.begin(), image.end(), '\\', '/');
        for (const char* language : {"EN_Picture", "CH_Picture"}) {
            // Each language starts from a new copy, since the replacement looks for EN_Picture and
            // would not find it after a change. Both folder names have 10 characters.
            std::string file = image;
            file.replace(file.find("EN_Picture"), 10, language);
            EXPECT_TRUE(fs::exists(fs::path(bin) / "skin" / file)) << file;
        }
    }
}

TEST_F(PanelTest, LanguageChangesAndClosingWhileLoginsAndABigFolderRun)
{
    Json::Value nodes(Json::arrayValue);
    // So many files make the listing long enough that the panel can be closed while it is still
    // coming in.
    for (int i = 0; i < 50000; ++i) {
        Json::Value n(Json::objectValue);
        n["id"] = "d-" + std::to_string(1000 + i), n["name"] = "文件 " + std::to_string(i) + ".txt";
        n["type"] = "file", n["size"] = i, n["logicSize"] = i, n["physicalSize"] = i, n["rid"] = "";
        nodes.append(n);
    }
    peer->SetChildren("f-mybox", nodes);
    // Both sign-ins are held for half a second, so the language changes below fall into the time
    // in which they run.
    peer->Delay("/auth/login", std::chrono::milliseconds(500), 2);
    Open();
    // The same language does nothing; another applies every text again and
    // rebuilds the tree in it, also while the logins run.
    host->PM().SendNotify(host->panel, L"menulanguage", 1, 0, false);
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_btnBack")->GetToolTip()), L"Return");
    host->PM().SendNotify(host->panel, L"menulanguage", 0, 0, false);
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_btnBack")->GetToolTip()), UlverinText(401));
    // Makes sure that the two languages have different texts for this button, as otherwise the
    // check before it would pass without any change.
    EXPECT_NE(UlverinText(401), L"Return");
    host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 30));
    // The top node is found under its caption in the new language, and the old caption is gone, so
    // the tree was built anew and not added to.
    EXPECT_NE(Node(UlverinText(101)), nullptr);
    EXPECT_EQ(Node(L"Security cloud disk"), nullptr);

    // The panel goes while the big folder arrives.
    ClickNode(MyBox(kAnn));
    // Waits only for the requests to reach the peer, not for rows, so the window is closed while
    // the answer may still be outstanding.
    ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/getChildren").size() >= 3; }));
    host->Close();
    DuiPumpPending();
    delete host;
    host = nullptr;
    // There is nothing left to compare: the test passes when closing and deleting have come this
    // far without a crash or a hang.
    SUCCEED();
}

TEST_F(PanelTest, SearchFilterShowsMatchingRowsAndTheButtonEndsIt)
{
    for (const char* name : {"Report.DOC", "notes.txt", "docs", "a1c.doc", "季度报告"})
        peer->AddFolder("f-mybox", name);
    OpenMyBox({L"季度报告", L"a1c.doc", L"docs", L"notes.txt", L"Report.DOC"});
    // The filter hides rows and leaves them in the list, so GetCount alone would not show its
    // effect.
    auto shown = [&] {
        std::vector<std::wstring> out;
        for (int i = 0; i < List().GetCount(); ++i)
            if (List().IsRowShown(i))
                out.push_back(List().RowCell(i, L"Name"));
        return out;
    };
    // The text is found anywhere in a name and in either case, so "doc" also finds Report.DOC. A
    // question mark stands for one character: a?c finds the a1c in a1c.doc.
    const struct
    {
        const wchar_t* text;
        std::vector<std::wstring> rows;
    } cases[] = {
        {L"doc", {L"a1c.doc", L"docs", L"Report.DOC"}},
        {L"a?c", {L"a1c.doc"}},
        {L"报告", {L"季度报告"}},
        {L"zzz", {}},
    };
    for (const auto& c : cases) {
        // A row's details go with the search: the pane tells the matches.
        ClickRow(L"notes.txt");
        // The second line must hold something before the search, so that finding it empty
        // afterwards shows that the search cleared it.
        ASSERT_FALSE(std::wstring(host->Find(L"ulverin_FileInfo_2")->GetText()).empty());
        host->Find(L"ulverin_search")->SetText(c.text);
        host->Find(L"ulverin_search")->SetFocus();
        Offscreen::Key(host->GetHWND(), VK_RETURN);
        DuiPumpPending();
        EXPECT_EQ(shown(), c.rows) << DuiToUtf8(c.text);
        EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()),
                  std::to_wstring(c.rows.size()) + UlverinText(219));
        EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_2")->GetText()), L"");
        EXPECT_NE(std::wstring(static_cast<CButtonUI*>(host->Find(L"ulverin_btnsearch"))->GetNormalImage())
                      .find(L"btn_cancelsearch_common.png"),
                  std::wstring::npos);
        // The button ends the filter and the folder is read again.
        ClickControl(L"ulverin_btnsearch");
        EXPECT_TRUE(std::wstring(host->Find(L"ulverin_search")->GetText()).empty());
        // The rows come back with a new listing and have to be waited for. The next case needs all
        // five, as it begins with a click on notes.txt.
        ASSERT_TRUE(Pump([&] { return shown().size() == 5; }));
    }
    // An empty text and the account list leave the rows as they are.
    host->Find(L"ulverin_search")->SetFocus();
    Offscreen::Key(host->GetHWND(), VK_RETURN);
    DuiPumpPending();
    EXPECT_EQ(shown().size(), 5u);
}

TEST_F(PanelTest, ARefusedSignInIsMarkedOnceAndGetsNoRoots)
{
    // Bob's account gets a password the peer refuses. Further down AddUser gives the peer the same
    // password for bob, so the sign-in succeeds without any change to the account.
    Open(1, L"wrong");
    const std::wstring bobNode = UlverinText(101) + L"\\" + kBob;
    const std::wstring annNode = UlverinText(101) + L"\\" + kAnn;
    ASSERT_TRUE(Pump([&] { return Node(annNode) && !Node(annNode)->children.empty(); }));
    ASSERT_TRUE(Pump([&] { return Node(bobNode) && Contains(Node(bobNode)->text, L"(Login failed)"); }));
    const std::wstring text = Node(bobNode)->text;
    // The first and the last occurrence are at the same place, so the mark is there once. The wait
    // above has already shown that it is there at all.
    EXPECT_EQ(text.find(L"(Login failed)"), text.rfind(L"(Login failed)"));
    EXPECT_FALSE(Contains(text, L"(Login)"));
    EXPECT_TRUE(Node(bobNode)->children.empty());

    // "Login" on the account node: refused again, then accepted.
    ClickNode(bobNode);
    // No wait follows, so the sign-in must be finished and the node's text changed by the time the
    // command returns.
    Panel().OnMenuCommand(L"MenuLogin");
    const std::wstring again = Node(bobNode)->text;
    EXPECT_EQ(again.find(L"(Login failed)"), again.rfind(L"(Login failed)"));
    // Needed beside the comparison above: without any mark both searches give npos, which would
    // count as equal.
    EXPECT_NE(again.find(L"(Login failed)"), std::wstring::npos);
    EXPECT_FALSE(Contains(again, L"(Login)"));
    peer->AddUser("bob@org.example", "wrong");
    Panel().OnMenuCommand(L"MenuLogin");
    EXPECT_FALSE(Contains(Node(bobNode)->text, L"(Login"));
    EXPECT_FALSE(Node(bobNode)->children.empty());
}

TEST_F(PanelTest, NewAccountsWaitForEveryWorkerThatReadsTheAccountMap)
{
    // The keep-alive walks the map all the time; a list load and a delete
    // are under way when the accounts are handed over again.
    CThreadActiveCookies::SetIntervalForTesting(5);
    Json::Value nodes(Json::arrayValue);
    // The ids run from d-5000 to d-6999. The rounds delete d-5000 to d-5003 and d-6000 to d-6003,
    // so each request names a listed file and none is used twice.
    for (int i = 0; i < 2000; ++i) {
        Json::Value n(Json::objectValue);
        n["id"] = "d-" + std::to_string(5000 + i), n["name"] = "f" + std::to_string(i) + ".txt";
        n["type"] = "file", n["size"] = i, n["rid"] = "";
        nodes.append(n);
    }
    peer->SetChildren("f-mybox", nodes);
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    std::vector<std::string> deleted;
    // Collects the ids of ann's delete requests in the order the peer received them. The log is
    // not cleared between the rounds, so the whole list is compared, and a lost, repeated or
    // swapped request shows.
    auto Deleted = [&] {
        std::vector<std::string> ids;
        for (const auto& r : peer->Requests("/cnode/delCNode"))
            if (r.account == "ann@org.example")
                ids.push_back(r.form.at("param"));
        return ids;
    };
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        // Both delays are set anew in each round. They hold the listing and the first delete at
        // the peer while the accounts are replaced.
        peer->Delay("/folder/getChildren", std::chrono::milliseconds(200));
        peer->Delay("/cnode/delCNode", std::chrono::milliseconds(200));
        ClickNode(MyBox(kAnn));
        Panel().QueueNodeRequest(kAnn, L"d-" + std::to_wstring(5000 + round), 0);
        // LoginsDone could still be true from the round before. Two more sign-ins than now, one
        // for each account, prove that the new accounts have signed in.
        const size_t logins = peer->Requests("/auth/login").size();
        host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
        // One more straight after, before the new accounts sign in.
        Panel().QueueNodeRequest(kAnn, L"d-" + std::to_wstring(6000 + round), 0);
        // Both reach the peer in a valid session, in their order.
        deleted.push_back("d-" + std::to_string(5000 + round));
        deleted.push_back("d-" + std::to_string(6000 + round));
        ASSERT_TRUE(Pump([&] { return Deleted() == deleted; })) << round << ": " << Deleted().size();
        ASSERT_TRUE(
            Pump([&] { return peer->Requests("/auth/login").size() >= logins + 2 && LoginsDone(); }, 30))
            << round;
    }
    // A list load after the last hand-over still fills the list.
    ClickNode(MyBox(kAnn));
    // The peer still lists all 2000 files, as the eight deletes take nothing from the children set
    // above.
    ASSERT_TRUE(Pump([&] { return RowNames().size() == 2000u; }, 30)) << RowNames().size();
    CThreadActiveCookies::SetIntervalForTesting(900000);
}

// A file fetched to its local copy shows so once its folder is listed again;
// before, and for a file without a copy, the picture tells only whether its
// upload is complete.
TEST_F(PanelTest, AFetchedFileShowsItsLocalCopyAfterTheFolderIsListedAgain)
{
    peer->AddFile("f-mybox", "fetched.txt", 10, 1);
    peer->AddFile("f-mybox", "remote.txt", 20, 1);
    OpenMyBox({L"remote.txt", L"fetched.txt"});
    // Keyed by name, so the comparison does not depend on the order of the rows.
    auto pictures = [&] {
        std::map<std::wstring, std::wstring> out;
        for (int i = 0; i < List().GetCount(); ++i)
            out[List().RowCell(i, L"Name")] = NamePicture(List().BringRowIntoView(i));
        return out;
    };
    // Before the local copy exists both files have the picture for state 2. Afterwards only
    // fetched.txt changes to state 3; remote.txt goes through the same refresh and shows that the
    // refresh alone changes nothing.
    const std::map<std::wstring, std::wstring> before = {{L"fetched.txt", GetFileTypeIcon(L"fetched.txt", 2)},
                                                         {L"remote.txt", GetFileTypeIcon(L"remote.txt", 2)}};
    EXPECT_EQ(pictures(), before);
    // The local copy lies below ann's local-copy folder, at the display path.
    const fs::path copy = dir / "ann" / DuiToUtf8(kAnn) / DuiToUtf8(UlverinText(102)) /
                          DuiToUtf8(UlverinText(103)) / "fetched.txt";
    fs::create_directories(copy.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the copy is complete
    // before the folder is read again. Its 10 bytes match the size the peer lists.
    std::ofstream(copy) << "0123456789";
    const int listed = host->listings;
    ClickControl(L"ulverin_btnRefresh");
    ASSERT_TRUE(Pump([&] { return host->listings > listed && Panel().ListUpdateIdle() && RowNames().size() == 2; }));
    const std::map<std::wstring, std::wstring> after = {{L"fetched.txt", GetFileTypeIcon(L"fetched.txt", 3)},
                                                        {L"remote.txt", GetFileTypeIcon(L"remote.txt", 2)}};
    EXPECT_EQ(pictures(), after);
}

// The share filters of My share list the cached shares with the shell's
// picture of each file's type, folders and links with their own.
TEST_F(PanelTest, ShareFiltersShowTheShellPicturesOfTheirFiles)
{
    // An assertion that fails inside OpenMyShare returns only from there. The macro around it ends
    // this test too, before it works on a panel that is not ready.
    ASSERT_NO_FATAL_FAILURE(OpenMyShare());
    struct Share
    {
        const char* id;
        const char* name;
        const char* iconTag;
        std::wstring picture;
    };
    const std::vector<Share> shares = {
        {"d-sent", "sent.docx", "", GetCachedShellIconPath(L"sent.docx", false)},
        {"d-got", "got.pdf", "in_img", GetCachedShellIconPath(L"got.pdf", false)},
        {"f-gotfolder", "got folder", "in_img", L"Ulverin\\UlverinWnd\\folder.png"},
    };
    for (const Share& s : shares)
        CacheShare(s.id, s.name, s.iconTag);
    // The numbers in shown are positions in shares. Filter 0 takes all three, filter 1 the share
    // without an icon tag, and filter 2 the two tagged in_img.
    const struct
    {
        int filter;
        std::vector<size_t> shown;
    } cases[] = {{0, {0, 1, 2}}, {1, {0}}, {2, {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Panel().ShowShareFilter(c.filter);
        // Comparing whole maps finds a missing row and one too many as well as a wrong picture.
        std::map<std::wstring, std::wstring> want, got;
        for (size_t i : c.shown)
            want[DuiFromUtf8(shares[i].name)] = shares[i].picture;
        for (int i = 0; i < List().GetCount(); ++i)
            got[List().RowCell(i, L"Name")] = NamePicture(List().BringRowIntoView(i));
        EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(boxes.empty());
}
