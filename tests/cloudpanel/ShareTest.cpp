// The share window and the share-link window, opened from the panel and run
// modally offscreen against the cloud peer: link rights and validity, the
// link's menu (clipboard, micro-blog pages through a recording opener), the
// mail request to the host, the organisation tree and the colleague share,
// bad input, closing the host while a window is open, and screenshots.
#include "ShareFixture.h"
#include "look/TextCheck.h"

using namespace cloudpanel_test;

// Drives the share and link windows by simulated clicks and checks what leaves them: the requests
// logged by the peer, the message boxes kept in `boxes` and the mail lists kept in `mails`. A
// modal window holds its caller until it closes, so the steps are passed as a callable to
// OpenShareWindow or WhileModal, and checks on the outcome follow that call. A failed ASSERT
// inside such a callable leaves the callable, not the test. The recorded boxes and mails pile up,
// so loops that compare them clear them first. Loops that need a fresh host delete the old one,
// null the pointer and clear the account map before ListThreeFiles runs again.
TEST_F(ShareTest, LinkPageCreatesTheLinkWithItsRightsAndHandsItOn)
{
    ListThreeFiles();
    SelectAll();
    // One page is set with a closing slash and the other without. Both addresses expected further
    // down have a single slash before their path, so the joining has to cope with either form.
    DeploymentSettings::SetValueForTesting("ShareTencentWeiboPage", "https://tw.example/");
    DeploymentSettings::SetValueForTesting("ShareSinaWeiboPage", "http://sina.example");
    RecordingOpener opener(dir / "opener");
    // The request counts below are absolute (3, then 5), so the log has to be empty before the
    // window opens.
    peer->ClearLog();
    OpenShareWindow([&] {
        EXPECT_TRUE(Shown(L"ulverin_ChooseShare"));
        EXPECT_FALSE(Shown(L"ulverin_LinkShare"));
        EXPECT_FALSE(Shown(L"ulverin_FriendShare"));
        Click(L"ulverin_btnLinkShare");
        ASSERT_TRUE(Shown(L"ulverin_LinkShare"));
        EXPECT_FALSE(Shown(L"ulverin_ChooseShare"));

        // Each option set gives its access list and days; changing an option
        // drops the link and the share id, so every creation sends none.
        const struct
        {
            bool readOnly, download;
            const wchar_t* period;
            // The rights travel as one comma-separated list: read-only adds "open" and download
            // adds "download". With both off the list is empty, but the field is still sent.
            const char* acls;
            const char* expire;
        } cases[] = {
            {true, true, L"ulverin_l_optWeek", "open,download", "7"},
            {false, true, L"ulverin_l_optPermanent", "download", "0"},
            {false, false, L"ulverin_l_optMonth", "", "30"},
        };
        for (const auto& c : cases) {
            Choose(L"ulverin_l_chkReadOnly", c.readOnly);
            Choose(L"ulverin_l_chkDownload", c.download);
            Choose(c.period, true);
            // On the first pass the field is empty because no link exists yet. On the second pass
            // read-only and the period have changed, on the third download and the period, and
            // that change must have cleared the link of the pass before.
            EXPECT_EQ(TextOf(L"ulverin_l_edtLinkAddr"), L"") << c.acls;
            EXPECT_EQ(TextOf(L"ulverin_l_btnCreateShareLink"), L"Create a Shared links");
            Click(L"ulverin_l_btnCreateShareLink");
            // Requests returns the whole log for the path, so the request of this pass is the last
            // one in it.
            const auto sent = peer->Requests("/cnode/share");
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().form.at("nodeids"), "d-81,d-82,d-83");
            EXPECT_EQ(sent.back().form.at("acls"), c.acls);
            EXPECT_EQ(sent.back().form.at("expire"), c.expire);
            EXPECT_EQ(sent.back().form.at("securityCode"), "");
            EXPECT_EQ(sent.back().form.at("shareid"), "");
            EXPECT_EQ(TextOf(L"ulverin_l_btnCreateShareLink"), L"Share>>");
            // Just the nine characters of the prefix are compared; the number the peer gives the
            // share is left open.
            EXPECT_EQ(TextOf(L"ulverin_l_edtLinkAddr").substr(0, 9), L"/s/share-");
        }
        // Three creations, three requests: changing the options must not send anything by itself.
        ASSERT_EQ(peer->Requests("/cnode/share").size(), 3u);

        // A refusal changes nothing; the next answer's link has characters a
        // query would cut at.
        Choose(L"ulverin_l_chkReadOnly", true);
        // The refusal comes with HTTP 200 and is told by the status in the body, so the window has
        // to read the body before it shows a link.
        peer->Script("/cnode/share", 200, R"({"status":"0","message":"no"})");
        Click(L"ulverin_l_btnCreateShareLink");
        EXPECT_EQ(TextOf(L"ulverin_l_btnCreateShareLink"), L"Create a Shared links");
        EXPECT_EQ(TextOf(L"ulverin_l_edtLinkAddr"), L"");
        peer->Script("/cnode/share", 200, kLinkAnswer);
        Click(L"ulverin_l_btnCreateShareLink");
        ASSERT_EQ(TextOf(L"ulverin_l_edtLinkAddr"), kOddLink);

        // "Share>>" opens the menu; each item acts on the link.
        ASSERT_EQ(peer->Requests("/cnode/share").size(), 5u);
        Click(L"ulverin_l_btnCreateShareLink");
        EXPECT_EQ(peer->Requests("/cnode/share").size(), 5u);
        ASSERT_TRUE(g_bMenuAlive);
        // A known text goes in first, so finding the link afterwards proves that the menu item
        // wrote to the clipboard.
        DuiSetClipboardText(L"before");
        ChooseMenuItem(0);
        std::wstring clip;
        ASSERT_TRUE(DuiGetClipboardText(clip));
        EXPECT_EQ(clip, kOddLink);
        for (int item : {1, 2}) {
            Click(L"ulverin_l_btnCreateShareLink");
            ChooseMenuItem(item);
        }
        // Choosing an item does not wait for the opener, so both addresses are pumped for before
        // they are compared.
        ASSERT_TRUE(Pump([&] { return opener.Opened().size() == 2; }));
        // The percent-encoded form of kOddLink. "&", "#" and "+" become %26, %23 and %2B, the
        // space becomes %20, and the Chinese character goes as its three UTF-8 bytes. Left raw,
        // "&" would end the title parameter and "#" would start a fragment.
        const std::string title = "https%3A%2F%2Fs.example%2Fs%2Fa%26b%23c%2Bd%20%E5%AD%A3";
        // The opener runs on its own: the two may land in either order.
        auto opened = opener.Opened();
        // Sorting gives a fixed order: "http:" comes before "https" because ":" sorts before "s".
        std::sort(opened.begin(), opened.end());
        EXPECT_EQ(opened,
                  (std::vector<std::string>{"http://sina.example/share/share.php?title=" + title,
                                            "https://tw.example/index.php?c=share&a=index&title=" + title}));

        // E-mail share: one "link|name" per file to the host, then the window goes.
        Click(L"ulverin_l_btnEmailShare");
        ASSERT_TRUE(Pump([&] { return Window() == nullptr; }));
    });
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(mails.size(), 1u);
    // The third name looks like markup and must arrive as it is; escaping belongs to the display,
    // not to the mail list.
    EXPECT_EQ(mails[0], (std::vector<std::wstring>{kOddLink + L"|a.txt", kOddLink + L"|b.doc",
                                                   kOddLink + L"|<b>c</b>.txt"}));
}

// Calls the static MicroBlogAddress directly, without a window. An empty result means that there
// is nothing to open: the table expects it for a scheme other than http or https, for a page that
// already carries a query, and for a scheme with no host.
TEST_F(ShareTest, OnlyWebAddressesOfTheDeploymentAreOpened)
{
    const struct
    {
        const char* page;
        // The link "x?y=1" becomes title=x%3Fy%3D1, so its own "?" and "=" cannot be taken for
        // part of the page's query. In the second case the upper-case scheme is accepted and kept,
        // while both closing slashes are dropped before the path is added.
        std::wstring address;
    } cases[] = {
        {"https://tw.example", L"https://tw.example/index.php?c=share&a=index&title=x%3Fy%3D1"},
        {"HTTP://tw.example//", L"HTTP://tw.example/index.php?c=share&a=index&title=x%3Fy%3D1"},
        {"javascript:alert(1)", L""},
        {"file:///etc/passwd", L""},
        {"https://tw.example/?x=", L""},
        {"https://", L""},
    };
    for (const auto& c : cases) {
        // The same call gives another result on the next pass, so the setting has to be read at
        // each call and not be kept from the first one.
        DeploymentSettings::SetValueForTesting("ShareTencentWeiboPage", c.page);
        EXPECT_EQ(CWndCloudFileShare::MicroBlogAddress(true, L"x?y=1"), c.address) << c.page;
    }
    // Without the keys the shipped pages are used.
    DeploymentSettings::ClearValuesForTesting();
    // The base folder is set through a static call and would outlast this test, so it is replaced
    // again at the end.
    DeploymentSettings::SetBaseFolderForTesting(dir.string());
    // Just the scheme is compared, so the shipped page can change without breaking the test.
    EXPECT_EQ(CWndCloudFileShare::MicroBlogAddress(false, L"l").substr(0, 8), L"https://");
    DeploymentSettings::SetBaseFolderForTesting("");
}

// Builds the window itself instead of going through the panel, because the panel would not hand it
// a null host or lists of unequal length. The mail is sent in the last case alone, where link,
// host and counts are all in order.
TEST_F(ShareTest, EmailShareRefusesWithoutALinkOrHostAndOnCountMismatch)
{
    ListThreeFiles();
    const struct
    {
        const char* what;
        bool host;
        bool link;
        // The ids and the names are two each. "1 KB,2 KB" matches them, while "1 KB" is one short
        // and must stop the mail.
        const wchar_t* sizes;
        // Empty for "counts differ" too: that refusal shows no box, and the sole sign of it is
        // that the window stays and no mail is recorded.
        std::vector<std::wstring> boxes;
        bool mailed;
    } cases[] = {
        {"no link", true, false, L"1 KB,2 KB", {L"Share|Has not yet been created shared links!"}, false},
        {"no host", false, true, L"1 KB,2 KB", {L"Prompt|Mail client don't start!"}, false},
        {"counts differ", true, true, L"1 KB", {}, false},
        {"two files", true, true, L"1 KB,2 KB", {}, true},
    };
    for (const auto& c : cases) {
        boxes.clear();
        mails.clear();
        // The handle given here is the one the mail goes to. The window below is still created
        // under the real host, so "no host" takes away the receiver but not the parent.
        CWndCloudFileShare window(c.host ? host->GetHWND() : nullptr, kAnn, L"d-81,d-82", L"a.txt,b.doc",
                                  c.sizes);
        ASSERT_NE(window.Create(host->GetHWND(), UlverinText(119).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                WS_EX_WINDOWEDGE),
                  nullptr);
        UINT result = 0;
        WhileModal([&] { result = window.ShowModal(); },
                   [&] {
                       Click(L"ulverin_btnLinkShare");
                       // The link is made in the "counts differ" case as well, so the short size
                       // list does not hinder creation; it counts at the mail step.
                       if (c.link)
                           Click(L"ulverin_l_btnCreateShareLink");
                       Click(L"ulverin_l_btnEmailShare");
                       EXPECT_EQ(Window() != nullptr, !c.mailed) << c.what;
                   });
        EXPECT_EQ(boxes, c.boxes) << c.what;
        EXPECT_EQ(mails.size(), c.mailed ? 1u : 0u) << c.what;
        // 8 after the mail; the others stay open until closed here (0).
        EXPECT_EQ(result, c.mailed ? 8u : 0u) << c.what;
    }
}

TEST_F(ShareTest, ColleaguePageLoadsTheTreeLazilyAndSharesTheCheckedRows)
{
    // The organisation is Sales with sam and sue, and R&D with eve and the sub-department Labs,
    // which holds dora. Labs sits on the second level, so dora is what the lazy loading leaves out
    // at first.
    peer->AddDepartment("dep-1", "Sales", {"sam@org.example", "sue@org.example"});
    // The name holds markup characters, and the row's text is itself markup; the check further
    // down looks for the escaped form in it.
    peer->AddDepartment("dep-2", "<b>R&D</b>", {"eve@org.example"});
    peer->AddDepartment("dep-3", "Labs", {"dora@org.example"}, "dep-2");
    // Shares go to nodes the peer holds.
    const std::string plans = peer->AddFolder("f-mybox", "Plans");
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string specs = peer->AddFolder("f-mybox", "Specs");
    OpenMyBox({L"Specs", L"Plans"});
    ClickRow(L"Specs");
    AddToSelection(L"Plans");
    const auto orgAsks = [&] { return peer->Requests("/cnode/getTheOrgTree").size(); };
    OpenShareWindow([&] {
        // Cleared with the window already open, so orgAsks counts from the first request of the
        // colleague page.
        peer->ClearLog();
        Click(L"ulverin_btnFriendShare");
        ASSERT_TRUE(Shown(L"ulverin_FriendShare"));
        EXPECT_FALSE(Shown(L"ulverin_ChooseShare"));
        // Two levels at once: the top and one request per top department.
        ASSERT_EQ(orgAsks(), 3u);
        // Six rows: Sales, sam, sue, R&D, Labs and eve. Dora is missing because the members of
        // Labs have not been asked for.
        ASSERT_EQ(Tree()->GetCount(), 6);
        // These pointers are used to the end of the test, across two loads and several clicks, so
        // the tree must add children to its nodes in place and not build the nodes anew.
        ShareTreeNode *sales = TreeRow(L"dep-1"), *rd = TreeRow(L"dep-2"), *labs = TreeRow(L"dep-3");
        ASSERT_TRUE(sales && rd && labs);
        EXPECT_TRUE(sales->group && rd->group && labs->group);
        EXPECT_FALSE(TreeRow(L"eve@org.example")->group);
        EXPECT_TRUE(labs->children.empty());
        EXPECT_NE(std::wstring(rd->element->GetText())
                      .find(std::wstring(CRenderEngine::EscapeHtmlText(L"<b>R&D</b>"))),
                  std::wstring::npos);
        EXPECT_NE(std::wstring(rd->element->GetText()).find(L"friendgroup.png"), std::wstring::npos);

        // The first expansion loads the next level, once.
        ClickTreeRow(rd, true);
        EXPECT_TRUE(rd->expanded);
        // The three requests from opening the page plus one for Labs, the sole department below
        // R&D.
        EXPECT_EQ(orgAsks(), 4u);
        ASSERT_EQ(labs->children.size(), 1u);
        // One click closes the row and the next opens it again. The count stays at 4 because the
        // children are already held.
        ClickTreeRow(rd, true);
        ClickTreeRow(rd, true);
        EXPECT_EQ(orgAsks(), 4u);

        // Checks go down and partial states up; a click on the text selects.
        ClickTreeRow(labs, false);
        EXPECT_EQ(labs->check, 2);
        EXPECT_EQ(TreeRow(L"dora@org.example")->check, 2);
        EXPECT_EQ(rd->check, 1);
        // Sales has not been expanded, yet its members came with the first two levels, so they
        // take the check too.
        ClickTreeRow(sales, false);
        EXPECT_EQ(TreeRow(L"sam@org.example")->check, 2);
        RECT r = TreeRow(L"eve@org.example")->element->GetPos();
        // The point lies 20 pixels from the right edge, away from the check box, so the row is
        // selected and its check stays 0.
        Offscreen::Click(Window(), r.right - 20, (r.top + r.bottom) / 2);
        DuiPumpPending();
        EXPECT_EQ(TreeRow(L"eve@org.example")->check, 0);
        EXPECT_TRUE(
            static_cast<FriendShare::CCustomTreeNodeUI*>(TreeRow(L"eve@org.example")->element)->IsSelected());

        // Unopened departments go by id alone; a refusal keeps the window.
        Choose(L"ulverin_f_chkDownload", true);
        Choose(L"ulverin_f_optMonth", true);
        peer->Script("/cnode/shareToColleague", 200, R"({"status":"0","message":"no"})");
        Click(L"ulverin_f_btnImmediateShare");
        ASSERT_EQ(peer->Requests("/cnode/shareToColleague").size(), 1u);
        auto form = peer->Requests("/cnode/shareToColleague")[0].form;
        // R&D is partial and is left out; naming it would share with eve too. Sam, sue and dora
        // are checked, but their departments have not been expanded, so the user list stays empty.
        EXPECT_EQ(form.at("departmentIds"), "dep-1,dep-3");
        EXPECT_EQ(form.at("userids"), "");
        EXPECT_EQ(form.at("nodeids"), specs + "," + plans);
        EXPECT_EQ(form.at("name"), "Specs,Plans");
        // The test sets download alone, yet "open" is in the list as well.
        EXPECT_EQ(form.at("acls"), "open,download");
        EXPECT_EQ(form.at("expire"), "30");
        EXPECT_TRUE(boxes.empty());
        ASSERT_NE(Window(), nullptr);

        // Opened, their checked members go as well; success closes.
        ClickTreeRow(sales, true);
        ClickTreeRow(labs, true);
        Click(L"ulverin_f_btnImmediateShare");
        ASSERT_EQ(peer->Requests("/cnode/shareToColleague").size(), 2u);
        form = peer->Requests("/cnode/shareToColleague")[1].form;
        EXPECT_EQ(form.at("departmentIds"), "dep-1,dep-3");
        EXPECT_EQ(form.at("userids"), "sam@org.example,sue@org.example,dora@org.example");
        ASSERT_TRUE(Pump([&] { return Window() == nullptr; }));
    });
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Share|Friends share the success!"}));
}

// The peer has no departments, so the page opens with an empty tree. The window must ask for a
// choice before it sends anything, which is why the request log has to stay empty and the box is
// the one sign of the refusal.
TEST_F(ShareTest, ColleagueShareWithNothingCheckedAsksForColleagues)
{
    const std::string plans = peer->AddFolder("f-mybox", "Plans");
    OpenMyBox({L"Plans"});
    CWndCloudFileShare window(host->GetHWND(), kAnn, DuiFromUtf8(plans), L"Plans", L"");
    ASSERT_NE(window.Create(host->GetHWND(), UlverinText(119).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                            WS_EX_WINDOWEDGE),
              nullptr);
    UINT result = 0;
    WhileModal([&] { result = window.ShowModal(); },
               [&] {
                   // No departments at all: an empty tree; nothing is shared,
                   // no success is reported and the window stays.
                   Click(L"ulverin_btnFriendShare");
                   EXPECT_EQ(Tree()->GetCount(), 0);
                   Click(L"ulverin_f_btnImmediateShare");
                   EXPECT_NE(Window(), nullptr);
               });
    EXPECT_TRUE(peer->Requests("/cnode/shareToColleague").empty());
    EXPECT_EQ(boxes,
              (std::vector<std::wstring>{L"Share|Choose the colleagues or departments to share with"}));
    EXPECT_NE(result, 1u);
}

TEST_F(ShareTest, LinkWindowShowsTheCachedNode)
{
    ListThreeFiles();
    // A folder row and a row the cache does not hold.
    CloudFileCache folder = Cached(mybox + L"|d-82");
    folder.m_info.id = "f-90";
    folder.m_strAccessPath = DuiToUtf8(mybox) + "|f-90";
    CSqliteCloudStorage::InsertRow(folder);
    const struct
    {
        const char* what;
        std::wstring access;
        // The values stand in the order of the `edits` array below, since they are compared by
        // index. The folder case leaves the list empty and so skips these checks.
        std::vector<std::wstring> edits;
        // A file's picture is the desktop theme's; only the others are checked.
        const wchar_t* icon;
    } cases[] = {
        {"file",
         mybox + L"|d-81",
         {L"a.txt", L"https://s.example/s/0", L"1 KB", FormatTime64(1690000000), FormatTime64(1700000000),
          L"ann", L"ann"},
         nullptr},
        {"folder", mybox + L"|f-90", {}, L"Ulverin\\UlverinWnd\\Big_Folder.png"},
        {"missing", mybox + L"|d-99", {L"", L"", L"", L"", L"", L"", L""}, L""},
    };
    const wchar_t* edits[] = {L"ulverin_filename_edit", L"ulverin_linkaddress_edit",  L"ulverin_size_edit",
                              L"ulverin_creation_edit", L"ulverin_modification_edit", L"ulverin_creater_edit",
                              L"ulverin_owner_edit"};
    for (const auto& c : cases) {
        // The panel opens it for the current row.
        ClickRow(L"a.txt");
        // The row's user data holds the access path from which the panel finds the node. Swapping
        // it after the click lets one visible row stand for the folder and for a node that the
        // cache lacks.
        List().SetRowUserData(List().GetCurSel(), c.access.c_str());
        WhileModal([&] { Panel().OnFooterCommand(UlverinText(127)); },
                   [&] {
                       EXPECT_EQ(TextOf(L"ulverin_title"), L"View links");
                       EXPECT_EQ(TextOf(L"ulverin_size"), L"Size:");
                       for (size_t i = 0; i < c.edits.size(); ++i)
                           EXPECT_EQ(TextOf(edits[i]), c.edits[i]) << c.what << " " << i;
                       if (c.icon) {
                           EXPECT_EQ(std::wstring(In(L"ulverin_labBigIcon")->GetBkImage()), c.icon) << c.what;
                       }
                       // The click has to end the modal loop, or OnFooterCommand would not return
                       // for the next case.
                       Click(L"ulverin_okbtn");
                       EXPECT_TRUE(Pump([&] { return Window() == nullptr; })) << c.what;
                   });
    }
}

// Sends WM_CLOSE to the host while the footer command is still on the stack inside a window's
// modal loop. That window has to end its loop first and the host has to outlive the command,
// because the code after the loop still runs in the panel.
TEST_F(ShareTest, ClosingTheHostWithAWindowOpenEndsItsLoopFirst)
{
    ListThreeFiles();
    const struct
    {
        const char* what;
        bool share;
        bool menu;
    } cases[] = {{"share window", true, false}, {"share menu", true, true}, {"link window", false, false}};
    for (const auto& c : cases) {
        // The call above serves the first pass. Later passes find the host deleted and list the
        // files again.
        if (!host) {
            ListThreeFiles();
            boxes.clear();
        }
        ClickRow(L"a.txt");
        bool returned = false;
        WhileModal(
            [&] {
                Panel().OnFooterCommand(UlverinText(c.share ? 119 : 127));
                // The command came back into a panel that still exists.
                returned = host->panel != nullptr && !host->finalMessage;
            },
            [&] {
                if (c.menu) {
                    Click(L"ulverin_btnLinkShare");
                    Click(L"ulverin_l_btnCreateShareLink");
                    // The click before made the link, so this one opens the menu.
                    Click(L"ulverin_l_btnCreateShareLink");
                    ASSERT_TRUE(g_bMenuAlive);
                }
                ::SendMessage(host->GetHWND(), WM_CLOSE, 0, 0);
                // SendMessage returns once the host has handled the close, so the state is checked
                // without pumping: the window and its menu are gone, but the host's own window is
                // still there.
                EXPECT_EQ(Window(), nullptr) << c.what;
                EXPECT_FALSE(g_bMenuAlive) << c.what;
                EXPECT_TRUE(::IsWindow(host->GetHWND())) << c.what;
            });
        EXPECT_TRUE(returned) << c.what;
        // The close comes back once the command has returned.
        ASSERT_TRUE(Pump([&] { return host->finalMessage; })) << c.what;
        // The host object goes after its final message, when its window has finished with it.
        delete host;
        host = nullptr;
        ClearAccountMap();
    }
}

TEST_F(ShareTest, PagesAndTheLinkWindowMatchTheirPictures)
{
    peer->AddDepartment("dep-1", "Sales", {"sam@org.example", "sue@org.example"});
    peer->AddDepartment("dep-2", "研发部", {"eve@org.example"});
    // 1 is English and 0 is Chinese. Each pass needs a new host, so that the controls are built
    // with the texts of that language.
    for (int language : {1, 0}) {
        const std::string suffix = language ? "_en.png" : "_ch.png";
        ListThreeFiles(language);
        ClickRow(L"a.txt");
        OpenShareWindow([&] {
            Shot("share_choice" + suffix);
            Click(L"ulverin_btnLinkShare");
            Click(L"ulverin_l_btnCreateShareLink");
            Shot("share_link" + suffix);
            // The colleague button is on the choice page, so the link page has to be left first.
            Click(L"ulverin_l_btnReturn");
            Click(L"ulverin_btnFriendShare");
            ClickTreeRow(TreeRow(L"dep-1"), true);
            // Sam is checked and sue is not, so the picture shows a checked, an unchecked and a
            // partly checked row together.
            ClickTreeRow(TreeRow(L"sam@org.example"), false);
            Shot("share_colleagues" + suffix);
        });
        WhileModal([&] { Panel().OnFooterCommand(UlverinText(127)); },
                   [&] { Shot("share_viewlink" + suffix); });
        // The close is followed by a pump so that the remaining messages are handled while the
        // object still exists.
        host->Close();
        DuiPumpPending();
        delete host;
        host = nullptr;
        ClearAccountMap();
    }
}

TEST_F(ShareTest, TheWindowsTextsFitAndAreInTheLanguageInForce)
{
    peer->AddDepartment("dep-1", "Sales", {"sam@org.example", "sue@org.example"});
    std::vector<look_test::Finding> found;
    for (int language : {1, 0}) {
        const std::string in = language ? "English, " : "Chinese, ";
        // Collects findings instead of failing at once, so that one run reports both languages and
        // all the pages. It asks for the open window's manager at each call and can therefore
        // serve the share window and the link window alike.
        auto check = [&](const std::string& window) {
            CPaintManagerUI* pm = OpenManager();
            ASSERT_NE(pm, nullptr) << window;
            ::UpdateWindow(pm->GetPaintWindow());
            // The language goes along because the texts are also checked for being in it, not just
            // for fitting.
            for (const auto& f : look_test::CheckWindow(*pm, in + window, language))
                found.push_back(f);
        };
        ListThreeFiles(language);
        ClickRow(L"a.txt");
        OpenShareWindow([&] {
            check("share, choice");
            Click(L"ulverin_btnLinkShare");
            check("share, link page");
            Click(L"ulverin_l_btnCreateShareLink");
            check("share, link made");
            Click(L"ulverin_l_btnReturn");
            Click(L"ulverin_btnFriendShare");
            ClickTreeRow(TreeRow(L"dep-1"), true);
            check("share, colleagues");
        });
        WhileModal([&] { Panel().OnFooterCommand(UlverinText(127)); }, [&] { check("view link"); });
        host->Close();
        DuiPumpPending();
        delete host;
        host = nullptr;
        ClearAccountMap();
    }
    for (const auto& f : found)
        ADD_FAILURE() << look_test::Describe(f);
}
