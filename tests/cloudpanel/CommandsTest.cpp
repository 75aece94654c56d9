// The cloud-disk panel's footer buttons, context menus and commands on the
// selected rows, offscreen against the cloud peer.
#include "CloudPanelHost.h"

#include "cloud/view/NodeRights.h"
#include "cloud/view/controls/CloudMessageBox.h"

#include <fstream>
#include <thread>

using namespace cloudpanel_test;

namespace {

struct Shown
{
    std::wstring text;
    int width;
    UINT_PTR tag;
    bool enabled;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << DuiToUtf8(s.text) << "/" << s.width << "/" << s.tag << "/" << s.enabled;
}

std::wstring LastSegment(const std::wstring& access)
{
    return access.substr(access.rfind(L'|') + 1);
}

} // namespace

class CommandsTest : public PanelTest
{
protected:
    // The visible footer buttons, left to right.
    std::vector<Shown> Footer()
    {
        std::vector<Shown> out;
        for (int i = 0; i < kFooterButtons; ++i) {
            CControlUI* b = host->Find(FooterButtonName(i).c_str());
            if (b && b->IsVisible())
                out.push_back({b->GetText().GetData(), b->GetFixedWidth(), b->GetTag(), b->IsEnabled()});
        }
        return out;
    }
    std::vector<std::wstring> FooterTexts()
    {
        std::vector<std::wstring> out;
        for (const Shown& s : Footer())
            out.push_back(s.text);
        return out;
    }
    void RightClickAt(int x, int y)
    {
        ::UpdateWindow(host->GetHWND());
        Offscreen::RightClick(host->GetHWND(), x, y);
        DuiPumpPending();
    }
    void RightClickRow(int index)
    {
        ::UpdateWindow(host->GetHWND());
        RECT r = List().BringRowIntoView(index)->GetPos();
        RightClickAt(r.left + 40, (r.top + r.bottom) / 2);
    }
    void RightClickBelowRows()
    {
        ::UpdateWindow(host->GetHWND());
        RECT last = List().BringRowIntoView(List().GetCount() - 1)->GetPos();
        RightClickAt(last.left + 40, last.bottom + 40);
    }
    // Adds a row to the selection as a rubber band would.
    void AddToSelection(const std::wstring& name)
    {
        const auto names = RowNames();
        List().AddSelectedIndex(
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()));
        host->PM().SendNotify(&List(), L"cus_frameselect", 0, 0, false);
        DuiPumpPending();
    }
    // Static listings of My cloud disk: a folder and two files.
    void ListFolderAndTwoFiles()
    {
        Json::Value nodes(Json::arrayValue);
        auto node = [&](const std::string& id, const std::string& name, int64_t size) {
            Json::Value n(Json::objectValue);
            n["id"] = id, n["name"] = name, n["type"] = id[0] == 'f' ? "folder" : "file";
            n["size"] = Json::Int64(size), n["logicSize"] = Json::Int64(size),
            n["physicalSize"] = Json::Int64(size);
            n["operatorDate"] = Json::Int64(1700000000000LL + size), n["rid"] = "";
            nodes.append(n);
        };
        node("f-70", "Reports", 0);
        node("d-71", "a.txt", 100);
        node("d-72", "b.txt", 200);
        peer->SetChildren("f-mybox", nodes);
    }
    void PostMenuCommand(const std::wstring& name)
    {
        auto* copy = new wchar_t[name.size() + 1];
        std::wmemcpy(copy, name.c_str(), name.size() + 1);
        ::PostMessage(host->GetHWND(), UM_ULVERIN_MENU_COMMAND, reinterpret_cast<WPARAM>(copy), 0);
        DuiPumpPending();
    }
    // The peer sends no rights lists: the cache row of a folder is given
    // the service's "upload" as a listing with rights would write it.
    void AllowUpload(const std::wstring& access)
    {
        CloudFileCache row = Cached(access);
        ASSERT_FALSE(row.m_strAccessPath.empty()) << DuiToUtf8(access);
        row.m_info.rh = {"open", "upload"};
        CSqliteCloudStorage::InsertRow(row);
    }
    std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
};

TEST_F(CommandsTest, FooterButtonsFollowTheRightsOfTheSelection)
{
    ListFolderAndTwoFiles();
    OpenMyBox({L"Reports", L"a.txt", L"b.txt"});
    // Nothing selected in My cloud disk: Upload alone.
    EXPECT_EQ(Footer(), (std::vector<Shown>{{L"Upload", 57, 0x4000, true}}));

    // One file: its cached mask (511) and the upload bit, in the fixed order.
    ClickRow(L"a.txt");
    const std::vector<std::wstring> file = {L"Upload", L"Open",   L"Write",  L"Download",  L"Cut",
                                            L"Copy",   L"Delete", L"Rename", L"Attribute", L"Share"};
    EXPECT_EQ(FooterTexts(), file);
    EXPECT_EQ(Footer()[7], (Shown{L"Rename", 69, 0x8, true}));
    EXPECT_TRUE(peer->Requests("/auth/getBtn").empty());
    // A folder: 381, no Write, no Download.
    ClickRow(L"Reports");
    EXPECT_EQ(FooterTexts(), (std::vector<std::wstring>{L"Upload", L"Open", L"Cut", L"Copy", L"Delete",
                                                        L"Rename", L"Attribute", L"Share"}));

    // A row whose mask is not known yet asks once and keeps the answer.
    const std::wstring aAccess = mybox + L"|d-71";
    CloudFileCache row = Cached(aAccess);
    row.m_info.nodeRights = 0;
    CSqliteCloudStorage::InsertRow(row);
    ClickRow(L"a.txt");
    ClickRow(L"b.txt");
    ClickRow(L"a.txt");
    EXPECT_EQ(peer->Requests("/auth/getBtn").size(), 1u);
    EXPECT_EQ(Cached(aAccess).m_info.nodeRights, 0x41FF);

    // Two files online: the peer's answer plus download, the ids in row order.
    peer->ClearLog();
    ClickRow(L"b.txt");
    AddToSelection(L"a.txt");
    ASSERT_EQ(List().GetSelectedIndices().size(), 2u);
    const auto asks = peer->Requests("/auth/getBtn");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].form.at("param"), "d-71,d-72");
    EXPECT_EQ(FooterTexts().size(), 10u);
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()), L"Chosen 2 object");

    // Offline, several rows get the fixed set of the kind, and Ctrl+A
    // with a folder in it asks nothing.
    SetConnectedStateForTesting(0);
    peer->ClearLog();
    Panel().ResponseCombinationKeyEvent('A');
    EXPECT_EQ(FooterTexts(), (std::vector<std::wstring>{L"Upload", L"Cut", L"Copy", L"Delete"}));
    EXPECT_TRUE(peer->Requests("/auth/getBtn").empty());
    SetConnectedStateForTesting(1);

    // A click below the last row ends the selection.
    ::UpdateWindow(host->GetHWND());
    RECT last = List().BringRowIntoView(2)->GetPos();
    Offscreen::Click(host->GetHWND(), last.left + 40, last.bottom + 30);
    DuiPumpPending();
    EXPECT_TRUE(List().GetSelectedIndices().empty());
    EXPECT_EQ(std::wstring(host->Find(L"ulverin_FileInfo_1")->GetText()), L"3object");
    EXPECT_EQ(FooterTexts(), (std::vector<std::wstring>{L"Upload"}));
}

TEST_F(CommandsTest, TheLayoutOfAMaskTakesTheFixedOrderAndTheNetwork)
{
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    struct Case
    {
        int mask;
        bool online;
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        {0x4000 | 0x2 | 0x8,
         true,
         {{L"Upload", 57, 0x4000, true}, {L"Download", 57, 0x2, true}, {L"Rename", 69, 0x8, true}}},
        {0x1800, true, {{L"View link", 81, 0x800, true}, {L"Cancel share", 81, 0x1000, true}}},
        {0x180, false, {{L"Write", 57, 0x80, false}, {L"Share", 57, 0x100, false}}},
        {0x2000, true, {}},
        // Fourteen bits, twelve buttons: the last two have no place.
        {0x5FFF, true, {}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < kFooterButtons; ++i)
            host->Find(FooterButtonName(i).c_str())->SetVisible(false);
        LayoutMenuButtons(&host->PM(), c.mask, c.online);
        if (c.mask == 0x5FFF) {
            EXPECT_EQ(Footer().size(), 12u);
            EXPECT_EQ(Footer().back().text, L"Shift delete");
        } else {
            EXPECT_EQ(Footer(), c.shown) << c.mask;
        }
    }
}

TEST_F(CommandsTest, ContextMenusShowTheRightsAndRunTheirCommands)
{
    ListFolderAndTwoFiles();
    OpenMyBox({L"Reports", L"a.txt", L"b.txt"});
    AllowUpload(mybox);
    // Empty space, nothing to paste: Upload at 32 pixels.
    RightClickBelowRows();
    EXPECT_EQ(Panel().m_lastMenu.height, 32);
    EXPECT_EQ(Panel().m_lastMenu.names, (std::vector<std::wstring>{L"ulverin_MenuUpload"}));

    // A selected file: the footer's items in the footer's order.
    ClickRow(L"a.txt");
    RightClickRow(2);
    EXPECT_EQ(Panel().m_lastMenu.names,
              (std::vector<std::wstring>{L"ulverin_MenuUpload", L"ulverin_MenuOpen", L"MenuWriteMail",
                                         L"MenuDownload", L"ulverin_MenuCut", L"ulverin_MenuCopy",
                                         L"ulverin_MenuDelete", L"ulverin_MenuRename",
                                         L"ulverin_MenuAttribute", L"ulverin_MenuShare"}));
    EXPECT_EQ(Panel().m_lastMenu.height, 10 + 22 * 10);
    EXPECT_EQ(Panel().m_lastMenu.texts[6], L"Delete(Del)");
    // Write and Share wait for a started login.
    const int started = g_nLoginStartCount;
    g_nLoginStartCount = 0;
    RightClickRow(2);
    EXPECT_EQ(Panel().m_lastMenu.enabled,
              (std::vector<bool>{true, true, false, true, true, true, true, true, true, false}));
    g_nLoginStartCount = started;

    // Copy from the menu; the empty space then offers Paste as well.
    PostMenuCommand(L"ulverin_MenuCopy");
    EXPECT_EQ(TheCloudClipboard().state, 2);
    EXPECT_EQ(TheCloudClipboard().account, kAnn);
    RightClickBelowRows();
    EXPECT_EQ(Panel().m_lastMenu.height, 54);
    EXPECT_EQ(Panel().m_lastMenu.names,
              (std::vector<std::wstring>{L"ulverin_MenuUpload", L"ulverin_MenuPaste"}));

    // Names ignore case; unknown names do nothing.
    peer->ClearLog();
    const int listed = host->listings;
    PostMenuCommand(L"ULVERIN_MENUREFRESH");
    ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/getChildren").size() == 1; }));
    // The cached rows show first; the peer's listing replaces them later.
    ASSERT_TRUE(Pump([&] { return host->listings > listed; }));
    ASSERT_EQ(RowNames().size(), 3u);
    AllowUpload(mybox);
    PostMenuCommand(L"MenuCancelPaste");
    PostMenuCommand(std::wstring(300, L'x'));
    EXPECT_EQ(TheCloudClipboard().state, 2);

    // The footer's captions run their commands: Rename opens the edit.
    ClickRow(L"a.txt");
    ClickControl(FooterButtonName(7).c_str());
    EXPECT_TRUE(host->Find(L"ulverin_rename")->IsVisible());
    Panel().ResponseDefaultKeyEvent(VK_ESCAPE);
}

// The right names the service lists with each node reach the cache, so a
// cut node is pasted into a folder the user may write without more ado.
TEST_F(CommandsTest, TheListedRightsLetACutNodeBePastedIntoAFolder)
{
    const std::string sub = peer->AddFolder("f-mybox", "Sub");
    peer->AddFolder(sub, "Inner");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string plans = peer->AddFolder("f-mybox", "Plans");
    OpenMyBox({L"Plans", L"Sub"});
    const std::wstring subAccess = mybox + L"|" + DuiFromUtf8(sub);
    for (const std::wstring& access : {mybox, subAccess}) {
        const std::vector<std::string> rights = Cached(access).m_info.rh;
        EXPECT_NE(std::find(rights.begin(), rights.end(), "upload"), rights.end()) << DuiToUtf8(access);
    }
    ClickRow(L"Plans");
    Panel().ResponseCombinationKeyEvent('X');
    ASSERT_EQ(TheCloudClipboard().state, 1);
    const auto names = RowNames();
    RECT r = List()
                 .BringRowIntoView(static_cast<int>(std::find(names.begin(), names.end(), L"Sub") - names.begin()))
                 ->GetPos();
    peer->ClearLog();
    const int listed = host->listings;
    Offscreen::DoubleClick(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
    DuiPumpPending();
    ASSERT_EQ(Panel().CurrentLocation().access, subAccess);
    ASSERT_TRUE(Pump([&] { return host->listings > listed; }));
    ASSERT_TRUE(
        Pump([&] { return peer->Requests("/folder/getChildren").size() >= 1 && Panel().ListUpdateIdle(); }));
    ASSERT_EQ(RowNames(), std::vector<std::wstring>{L"Inner"});
    RightClickBelowRows();
    EXPECT_EQ(Panel().m_lastMenu.names,
              (std::vector<std::wstring>{L"ulverin_MenuUpload", L"ulverin_MenuPaste"}));
    Panel().ResponseCombinationKeyEvent('V');
    ASSERT_EQ(peer->Requests("/cnode/moveCNode").size(), 1u);
    EXPECT_EQ(peer->NodeParent(plans), sub);
    EXPECT_EQ(TheCloudClipboard().state, 0);
}

TEST_F(CommandsTest, PasteCopiesAndMovesNodesOnThePeerAndInTheCache)
{
    const std::string sub = peer->AddFolder("f-mybox", "Sub");
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string b = peer->AddFolder("f-mybox", "b.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string a = peer->AddFolder("f-mybox", "report.final.doc");
    OpenMyBox({L"report.final.doc", L"b.txt", L"Sub"});
    AllowUpload(mybox);
    AllowUpload(mybox + L"|" + DuiFromUtf8(sub));
    // Copy into the same folder: the name is taken, Copy gives report(1).final.doc.
    ClickRow(L"report.final.doc");
    Panel().ResponseCombinationKeyEvent('C');
    EXPECT_EQ(TheCloudClipboard().ids, DuiFromUtf8(a));
    SetUlverinMessageBox([this](const std::wstring& caption, HWND, const std::wstring& text, int type) {
        boxes.push_back(caption + L"|" + text + L"|" + std::to_wstring(type));
        g_nMessageBoxChoice = 2;
        return 1;
    });
    peer->ClearLog();
    Panel().ResponseCombinationKeyEvent('V');
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"Prompt|This position has been contain the same file! report.final.doc|2"}));
    ASSERT_EQ(peer->Requests("/cnode/copyCNode").size(), 1u);
    EXPECT_EQ(peer->Requests("/cnode/copyCNode")[0].form.at("targetId"), "f-mybox");
    const CloudFileCache placeholder = Cached(mybox + L"|dreport(1).final.doc");
    EXPECT_EQ(placeholder.m_strDisplayPath, DuiToUtf8(MyBox(kAnn)) + "\\report(1).final.doc");
    EXPECT_EQ(placeholder.m_info.nodeRights, 511);
    EXPECT_EQ(TheCloudClipboard().state, 2);
    // The placeholder shows until the peer's listing replaces it.
    ASSERT_TRUE(Pump([&] {
        for (int i = 0; i < List().GetCount(); ++i)
            if (LastSegment(List().RowUserData(i)) == L"dreport(1).final.doc")
                return false;
        return RowNames().size() == 4;
    }));

    // Cut two nodes into Sub: one move request, the clipboard empty after it.
    // (The peer keeps the copy's name, so the original is found by its id.)
    for (int i = 0; i < List().GetCount(); ++i)
        if (LastSegment(List().RowUserData(i)) == DuiFromUtf8(a)) {
            RECT r = List().BringRowIntoView(i)->GetPos();
            Offscreen::Click(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
            DuiPumpPending();
        }
    AddToSelection(L"b.txt");
    ASSERT_EQ(List().GetSelectedIndices().size(), 2u);
    Panel().ResponseCombinationKeyEvent('X');
    EXPECT_EQ(TheCloudClipboard().state, 1);
    boxes.clear();
    peer->ClearLog();
    const auto names = RowNames();
    RECT r = List()
                 .BringRowIntoView(static_cast<int>(std::find(names.begin(), names.end(), L"Sub") - names.begin()))
                 ->GetPos();
    Offscreen::DoubleClick(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
    DuiPumpPending();
    ASSERT_EQ(Panel().CurrentLocation().access, mybox + L"|" + DuiFromUtf8(sub));
    ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/getChildren").size() >= 1; }));
    DuiPumpPending();
    AllowUpload(mybox + L"|" + DuiFromUtf8(sub));
    Panel().ResponseCombinationKeyEvent('V');
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(peer->Requests("/cnode/moveCNode").size(), 1u);
    EXPECT_EQ(peer->NodeParent(a), sub);
    EXPECT_EQ(peer->NodeParent(b), sub);
    EXPECT_EQ(TheCloudClipboard().state, 0);
    EXPECT_TRUE(Cached(mybox + L"|" + DuiFromUtf8(b)).m_strAccessPath.empty());
    ASSERT_TRUE(Pump([&] { return RowNames().size() == 2; }));

    // Offline, a copy of the two with one cancelled queues one record.
    SetConnectedStateForTesting(0);
    AllowUpload(mybox + L"|" + DuiFromUtf8(sub));
    Panel().ResponseCombinationKeyEvent('A');
    Panel().ResponseCombinationKeyEvent('C');
    int asked = 0;
    SetUlverinMessageBox([&](const std::wstring&, HWND, const std::wstring&, int) {
        g_nMessageBoxChoice = asked++ == 0 ? 1 : 0;
        return asked == 1 ? 2 : 1;
    });
    Panel().ResponseCombinationKeyEvent('V');
    EXPECT_EQ(asked, 2);
    std::vector<OfflineOperationRecord> queued;
    CSqliteCloudStorage::SelectOfflineOperations(queued);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_nType, kOfflineCopyOverwrite);
    EXPECT_EQ(queued[0].m_strSourceParent, DuiToUtf8(mybox + L"|" + DuiFromUtf8(sub)));
    SetConnectedStateForTesting(1);
}

TEST_F(CommandsTest, DownloadHandsOneLinePerRowOrQueuesItOffline)
{
    ListFolderAndTwoFiles();
    OpenMyBox({L"Reports", L"a.txt", L"b.txt"});
    std::vector<std::vector<std::wstring>> handed;
    Panel().SetDownloadFilesAsFun([&](const std::vector<std::wstring>& lines) {
        handed.push_back(lines);
        return true;
    });
    // A read-only earlier copy at the place, not linked to the row, is moved aside first.
    const fs::path local = dir / "ann" / DuiToUtf8(kAnn) / "Personal cloud disk" / "My cloud disk" / "a.txt";
    fs::create_directories(local.parent_path());
    {
        std::ofstream(local) << "old";
    }
    fs::permissions(local, fs::perms::owner_read);
    ClickRow(L"a.txt");
    ClickControl(FooterButtonName(3).c_str());
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].size(), 1u);
    const std::string url = peer->BaseUrl();
    const std::string port = url.substr(url.rfind(':') + 1);
    EXPECT_EQ(handed[0][0], std::wstring(kAnn) + L"|p|f-mybox|d-71|a.txt|100|http|127.0.0.1|" +
                                DuiFromUtf8(port) + L"|" + DuiFromUtf8(local.string()) + L"|d-71");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_TRUE(fs::is_regular_file(local.parent_path() / "a(1).txt"));

    // Two rows from the menu: two lines in row order, then the folder is read again.
    handed.clear();
    peer->ClearLog();
    const int listed = host->listings;
    Panel().ResponseCombinationKeyEvent('A');
    List().RemoveSelectedIndex(0);
    PostMenuCommand(L"MenuDownload");
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].size(), 2u);
    EXPECT_NE(handed[0][1].find(L"|d-72|b.txt|200|"), std::wstring::npos);
    ASSERT_TRUE(Pump([&] { return peer->Requests("/folder/getChildren").size() == 1; }));
    // The peer's listing clears the selection, and so do the cached rows the
    // list-update shows when it ends after the change to offline: the row
    // below is chosen after both.
    ASSERT_TRUE(Pump([&] { return host->listings > listed && Panel().ListUpdateIdle(); }));
    ASSERT_EQ(RowNames().size(), 3u);

    // Offline: refused, nothing; agreed, one record per file and no call.
    SetConnectedStateForTesting(0);
    handed.clear();
    ClickRow(L"b.txt");
    for (int agree : {2, 1}) {
        boxes.clear();
        answer = agree;
        Panel().DownloadSelected();
        EXPECT_EQ(boxes.size(), 1u);
    }
    EXPECT_TRUE(handed.empty());
    std::vector<OfflineOperationRecord> queued;
    CSqliteCloudStorage::SelectOfflineOperations(queued);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_nType, kOfflineDownload);
    EXPECT_EQ(queued[0].m_strId, DuiToUtf8(std::wstring(kAnn)) + "|p|f-mybox|d-72");
    EXPECT_EQ(queued[0].m_strNewName, "200");
    EXPECT_EQ(queued[0].m_strRemark, "d-72");
    SetConnectedStateForTesting(1);
}

TEST_F(CommandsTest, SavedMailsGoIntoTheirFolderChainOnceAndClashingNamesAreCopied)
{
    OpenMyBox({});
    std::vector<std::vector<std::wstring>> uploads;
    Panel().SetUploadFilesFun([&](const std::vector<std::wstring>& list) {
        uploads.push_back(list);
        return true;
    });
    std::vector<std::wstring> files;
    for (const char* name : {"x.eml", "y.eml", "z.eml"}) {
        const fs::path path = dir / "mails" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "Subject: " << name << "\r\n\r\nbody\r\n";
        files.push_back(DuiFromUtf8(path.string()));
    }
    // The mail view's worker calls in from its own thread.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = CUlverinWnd::SaveMailsToCloud(files, kAnn, L"Ann Lee|收件箱") ? 1 : 0; });
    ASSERT_TRUE(Pump([&] { return result != -1; }));
    worker.join();
    ASSERT_EQ(result, 1);
    const std::string archive = peer->FindNode("f-mybox", "Mail archive");
    ASSERT_FALSE(archive.empty());
    const std::string caller = peer->FindNode(archive, "Ann Lee");
    ASSERT_FALSE(caller.empty());
    const std::string inbox = peer->FindNode(caller, "Inbox");
    ASSERT_FALSE(inbox.empty());
    const std::wstring access =
        mybox + L"|" + DuiFromUtf8(archive) + L"|" + DuiFromUtf8(caller) + L"|" + DuiFromUtf8(inbox);
    const CloudFileCache row = Cached(access);
    EXPECT_EQ(row.m_strDisplayPath, DuiToUtf8(MyBox(kAnn)) + "\\Mail archive\\Ann Lee\\Inbox");
    EXPECT_EQ(row.m_info.nodeRights, 381);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], (std::vector<std::wstring>{files[0] + L"\n" + access, files[1], files[2]}));

    // The second save finds the chain; x.eml now listed there is copied to x(1).eml.
    CloudFileCache listed;
    listed.m_info.id = "d-900";
    listed.m_info.name = "x.eml";
    listed.m_strAccessPath = DuiToUtf8(access) + "|d-900";
    listed.m_strParentAccessPath = DuiToUtf8(access);
    listed.m_strDisplayPath = row.m_strDisplayPath + "\\x.eml";
    CSqliteCloudStorage::InsertRow(listed);
    const size_t made = peer->Requests("/folder/createFolder").size();
    ASSERT_TRUE(Panel().SaveUlverinEmail({files[0]}, kAnn, L"Ann Lee|收件箱"));
    EXPECT_EQ(peer->Requests("/folder/createFolder").size(), made);
    const fs::path copy = dir / "ann" / "x(1).eml";
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1], (std::vector<std::wstring>{DuiFromUtf8(copy.string()) + L"\n" + access}));
    EXPECT_TRUE(fs::exists(copy));

    // A folder the peer refuses to make ends the save without an upload.
    peer->Script("/folder/createFolder", 200, R"({"status":"0","message":"refused"})");
    EXPECT_FALSE(Panel().SaveUlverinEmail({files[1]}, kAnn, L"Ann Lee|Other"));
    // A missing mail file or an unknown account is refused as well.
    EXPECT_FALSE(Panel().SaveUlverinEmail({(dir / "none.eml").wstring()}, kAnn, L"Ann Lee|收件箱"));
    EXPECT_FALSE(Panel().SaveUlverinEmail(files, L"nobody@org.example", L"Ann Lee|收件箱"));
    EXPECT_EQ(uploads.size(), 2u);
}
