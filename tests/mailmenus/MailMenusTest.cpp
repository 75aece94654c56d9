// The main menu, the tree's menus and the list menus' mail commands over a
// real control center on a scratch SQLite database, driven offscreen.
#include "mailmenus/MenuHost.h"

#include "client/settings/ConfigFile.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "common/DeploymentSettings.h"
#include "platform/dui/Dialogs.h"

#include <fstream>
#include <sstream>

using namespace DuiLib;
using namespace mailmenus_test;

namespace {

// The name of the one account the fixture stores. RowNamed takes it to find a folder row beneath
// that account, the account row itself carries it as its name, and each started record is compared
// with it as m_strAccount.
const std::wstring kAlice = L"alice@example.test";

// Each test starts from the same state: one account with eight folders, the tree built, the Inbox
// shown and known texts in UIText. Tests then send an item name with SendItem, or open a real menu
// and click in it, and read the outcome from calls, records, Boxes() and the dialog log. Those
// logs grow through a test, so a test clears them before it checks the next step.
class MailMenus : public MenuFixture
{
protected:
    // The order matters: the program folder and the database must hold their content before the
    // panel opens, the tree is loaded after the panel's init notification, and SetTexts comes last
    // so that nothing loaded earlier overwrites its texts.
    void SetUp() override
    {
        g_nLanguage = 1;
        // The six flags under Frequent say which virtual folders are shown. The first belongs to
        // the group itself and the other five to its rows in menu order, so with 1 1 0 1 0 1 the
        // group is shown while star mail and the sent folder are not.
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>0</a><a>1</a><a>0</a><a>1</a></Frequent>"
                          "<iLanguage>1</iLanguage></AutoLogin>");
        {
            // The block ends the life of this database object before the panel is opened.
            CEmailDatabase db(dbPath);
            // The numbers are mail counts, and tests rely on them: the Inbox must show five rows,
            // and Junk must be empty for the cases without a selected mail. The last folder's name
            // ends in the marker of the move items, to try how a command name is split.
            AddAccount(db, kAlice, L"Alice (alice)",
                       {{L"INBOX", 5},
                        {L"Sent", 2},
                        {L"Trash", 1},
                        {L"Junk", 0},
                        {L"Drafts", 3},
                        {L"Archive", 0},
                        {L"Work", 2},
                        {L"Asubmenu_moveTo", 0}});
        }
        OpenMenuPanel();
        // The last argument makes the notification synchronous, so the panel has handled its init
        // before the tree is reloaded on the next line.
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        DuiPumpPending();
        ASSERT_TRUE(InboxShown());
        // After the view loaded its language's texts.
        SetTexts();
    }

    // Gives each id a text that names the id, such as T30401 for 30401, so a label check proves
    // which id a control was given. The second table holds the folder names and the message texts,
    // where q10354 likewise names its id. The two sets of ids do not overlap, so their order is
    // free.
    static void SetTexts()
    {
        for (UINT id : {30401u, 30402u, 30403u, 30404u, 30405u, 30406u, 30407u, 30408u, 30409u, 30410u,
                        30411u, 30412u, 30413u, 30414u, 30415u, 30416u, 13001u, 13002u, 13003u, 13004u,
                        13005u, 14001u, 14002u, 14003u, 15001u, 15002u, 20001u, 20002u, 20003u, 20101u,
                        20102u, 20103u, 20201u, 20202u, 20203u, 20204u, 20205u, 20206u, 20301u, 20302u,
                        20303u, 20304u, 20401u, 20402u, 20403u, 20404u, 20601u, 20602u, 20603u, 20604u})
            UIText.Set(id, L"T" + std::to_wstring(id));
        const std::pair<UINT, const wchar_t*> texts[] = {
            {10008, L"Common folder"}, {10009, L"All unread"}, {10010, L"Star mail"},  {10011, L"All inbox"},
            {10012, L"All sent"},      {10013, L"All mail"},   {10069, L"Drafts"},     {10070, L"Inbox"},
            {10071, L"Sent"},          {10072, L"Deleted"},    {10073, L"Spam"},       {10074, L"Archive"},
            {10100, L"Outbox"},        {10308, L"Prompt"},     {10014, L"New folder"}, {10261, L"Choose"},
            {10341, L"q10341"},        {10342, L"q10342"},     {10348, L"q10348"},     {10354, L"q10354"},
            {10355, L"q10355"},        {10357, L"q10357"},     {10358, L"q10358"},     {37005, L"q37005"},
        };
        for (auto& t : texts)
            UIText.Set(t.first, t.second);
    }

    // Clicks a folder row and pumps until mails are shown, so the folder must hold at least one
    // mail; for an empty one the wait would fail, and tests use ClickRow there. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void Open(const wchar_t* name)
    {
        ClickRow(RowNamed(kAlice, name));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ShownSubjects().empty(); }));
    }
    void OpenCustom(const wchar_t* folder)
    {
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetUserData() == folder) {
                ClickRow(i);
                return;
            }
        FAIL() << "no row";
    }
    // Selects the given rows and makes the first of them the current one without dropping the
    // others. The list of rows must not be empty, since its first element is read. A row need not
    // exist: one test passes row 7 on purpose.
    void SelectRows(std::initializer_list<int> rows)
    {
        list->ClearSelection();
        for (int r : rows)
            list->AddToSelection(r);
        list->SelectItem(*rows.begin(), false);
    }
    // The mail of a list row.
    MailEnvelope RowMail(int row)
    {
        // The return value is copied while the lock is still held, because locals are destroyed
        // only after it is built. Tests need such a copy: after a delete or a move the same row
        // shows another mail. The row must have a mail.
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].Envelope();
    }
    // With a parent, gives the names of its sub-items; without one, the names of the top items of
    // the menu window, separators left out. The window must be that of lastMenu, otherwise the
    // result is empty.
    std::vector<std::wstring> ItemsOf(HWND menu, CMenuElementUI* parent = nullptr)
    {
        std::vector<std::wstring> names;
        if (parent) {
            for (CMenuElementUI* e : parent->SubItems())
                names.push_back(e->GetName().c_str());
            return names;
        }
        CMenuUI* root = lastMenu && lastMenu->GetHWND() == menu ? lastMenu->GetMenuUI() : nullptr;
        for (int i = 0; root && i < root->GetCount(); ++i)
            if (auto* e = static_cast<CMenuElementUI*>(root->GetItemAt(i)->GetInterface(L"MenuElement")))
                if (!e->IsSeparator())
                    names.push_back(e->GetName().c_str());
        return names;
    }
};

// Runs the main menu under three system locales. The labels must be the same T texts each time,
// while the marks must follow the frame's skin and language values, not the locale.
TEST_F(MailMenus, MainMenuFileLabelsAndMarksFollowLocaleSkinAndLanguage)
{
    struct Case
    {
        const char* locale;
        int skin, language;
        bool chinese;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", 2, 1, true}, {"en_US.UTF-8", 1, 0, false}, {"de_DE.UTF-8", 2, 0, false}};
    CControlUI* button = wnd->Find(L"btnmenu");
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        skin = c.skin;
        language = c.language;
        const RECT r = button->GetPos();
        // The click goes through the window to the middle of the button: edges at 10 and 30 would
        // give 20.
        Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
        HWND menu = MenuWindow();
        ASSERT_NE(menu, nullptr) << c.locale;
        // At the cursor.
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT at{};
        GetWindowRect(menu, &at);
        EXPECT_EQ(at.left, cursor.x) << c.locale;
        EXPECT_EQ(at.top, cursor.y) << c.locale;
        const std::pair<const wchar_t*, int> labels[] = {{L"menu_FFolder", 30401},
                                                         {L"menu_start", 30402},
                                                         {L"menu_Mail_Manage", 30403},
                                                         {L"menu_Tool", 30404},
                                                         {L"submenu_sign_manage", 30405},
                                                         {L"submenu_import_email", 30406},
                                                         {L"submenu_attachmentcenter", 30407},
                                                         {L"menu_Skin", 30408},
                                                         {L"submenu_Skin_1", 30409},
                                                         {L"submenu_Skin_2", 30410},
                                                         {L"menu_Help", 30414},
                                                         {L"menu_About", 30415},
                                                         {L"menu_Quit", 30416}};
        for (auto& [name, id] : labels) {
            // ASSERT ends the test here if the item is missing, because the next line calls
            // GetText through the same pointer.
            ASSERT_NE(Item(menu, name), nullptr) << name;
            EXPECT_EQ(std::wstring(Item(menu, name)->GetText()), L"T" + std::to_wstring(id)) << name;
        }
        // The language items too, whichever file the system's language chose.
        EXPECT_EQ(std::wstring(Item(menu, L"submenu_language_1")->GetText()), L"T30412");
        EXPECT_EQ(std::wstring(Item(menu, L"submenu_language_2")->GetText()), L"T30413");
        EXPECT_EQ(std::wstring(Item(menu, L"menu_Language")->GetText()), L"T30411");
        EXPECT_TRUE(Item(menu, L"menu_FFolder")->GetChecked());
        // Marks of the submenus as they open.
        auto subMarks = [&](const wchar_t* parent, const wchar_t* a, const wchar_t* b) {
            HWND sub = HoverItem(menu, parent);
            // This has to be EXPECT: an ASSERT returns without a value and does not compile in a
            // lambda that returns a pair. The line below therefore handles a null window itself,
            // giving two false marks.
            EXPECT_NE(sub, nullptr);
            return sub ? std::make_pair(Item(sub, a)->GetChecked(), Item(sub, b)->GetChecked())
                       : std::make_pair(false, false);
        };
        EXPECT_EQ(subMarks(L"menu_Skin", L"submenu_Skin_1", L"submenu_Skin_2"),
                  std::make_pair(c.skin == 1, c.skin == 2))
            << c.locale;
        // Language 1 marks the first item and language 0 the second, so the item number is not the
        // language value.
        EXPECT_EQ(subMarks(L"menu_Language", L"submenu_language_1", L"submenu_language_2"),
                  std::make_pair(c.language == 1, c.language == 0))
            << c.locale;
        CloseMenus();
    }
    // The environment belongs to the whole process, so the locale set in the loop is taken out
    // again before anything else runs.
    unsetenv("LC_ALL");

    // The group hidden: no mark.
    panel->ToggleFrequentGroup(false);
    Offscreen::Click(wnd->GetHWND(), 5, 5);
    wnd->PM().SendNotify(button, DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    ASSERT_NE(MenuWindow(), nullptr);
    EXPECT_FALSE(Item(MenuWindow(), L"menu_FFolder")->GetChecked());
    // A click on the item comes back through the main window and shows the group again.
    ClickItem(MenuWindow(), L"menu_FFolder");
    EXPECT_EQ(clicks, 1);
    // Entry 0 is the flag of the group itself, the one ToggleFrequentGroup(false) cleared above.
    EXPECT_TRUE(panel->m_vecFrequentFolders[0].second);
    EXPECT_TRUE(Rows()[0].visible);
}

// Checks for each item which single call it leads to, first by hovering and clicking in a real
// submenu, then by sending item names directly.
TEST_F(MailMenus, EachMainAndSecurityMenuItemDoesItsOneThing)
{
    // Through the real submenu: the attachment centre.
    wnd->PM().SendNotify(wnd->Find(L"btnmenu"), DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    HWND menu = MenuWindow();
    ASSERT_NE(menu, nullptr);
    HWND sub = HoverItem(menu, L"menu_Tool");
    ASSERT_NE(sub, nullptr);
    ClickItem(sub, L"submenu_attachmentcenter");
    EXPECT_EQ(calls, std::vector<std::wstring>{L"fileBox"});
    EXPECT_EQ(MenuWindow(), nullptr);

    // The whole list of calls is compared, so a second or a stray call fails as well as a missing
    // one. The two identity items differ only in the number passed on. A name that leads to no
    // action, the empty one included, must leave the list empty and bring up no message.
    const std::pair<const wchar_t*, std::vector<std::wstring>> cases[] = {
        {L"menu_start", {L"settings"}},
        {L"menu_Mail_Manage", {L"accounts"}},
        {L"menu_About", {L"about"}},
        {L"submenu_sign_manage", {L"signatures"}}, // once, though clicked again meanwhile
        {L"submenu_import_email", {L"import"}},
        {L"menuSafeADetail", {L"identity 1"}},
        {L"menuSafeAPassword", {L"identity 2"}},
        {L"submenu_filter", {}},
        {L"no_such_item", {}},
        {L"", {}},
    };
    for (const auto& [item, expected] : cases) {
        calls.clear();
        SendItem(item);
        EXPECT_EQ(calls, expected) << item;
    }
    EXPECT_TRUE(Boxes().empty());

    // Skins change on the user-interface thread, after the detached thread.
    for (int s : {2, 1}) {
        calls.clear();
        SendItem(s == 1 ? L"submenu_Skin_1" : L"submenu_Skin_2");
        // The call comes from another thread by way of the message loop, so it is not there yet
        // when SendItem returns; the loop has to be pumped before the comparison.
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<std::wstring>{L"skin " + std::to_wstring(s)});
    }

    // The toolbar's skin button opens the chooser with the frame's skin, its
    // top-right corner under the button's bottom-right corner.
    calls.clear();
    skin = 2;
    DuiLib::CControlUI* skinButton = wnd->Find(L"btnskin");
    ASSERT_NE(skinButton, nullptr);
    wnd->PM().SendNotify(skinButton, DUI_MSGTYPE_CLICK, 0, 0, false);
    EXPECT_EQ(calls, std::vector<std::wstring>{L"skinWindow 2"});
    // GetPos gives client coordinates, while the chooser's recorded position is in screen
    // coordinates, hence the conversion before comparing.
    POINT corner{skinButton->GetPos().right, skinButton->GetPos().bottom};
    ::ClientToScreen(wnd->GetHWND(), &corner);
    EXPECT_EQ(skinAt.x, corner.x);
    EXPECT_EQ(skinAt.y, corner.y);
    skin = 1;

    // Without an account the import wizard is not opened.
    calls.clear();
    std::list<MailAccountInfo> none;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csTree);
        // Swapping with an empty list takes the accounts out and keeps them in none; the second
        // swap puts the same list back. Each swap has its own short lock, so the lock is not held
        // while the command runs between them.
        g_listAccount.swap(none);
    }
    SendItem(L"submenu_import_email");
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csTree);
        g_listAccount.swap(none);
    }
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"q10355");
    EXPECT_EQ(Boxes()[0].type, 0);
    EXPECT_TRUE(records.empty());
}

TEST_F(MailMenus, QuitAsksOnlyOnceTheVolumeStepHasRun)
{
    struct Case
    {
        bool mounted;
        int answer;
        const wchar_t* asked;
        bool closes;
    };
    // Without the volume mounted, quitting brings up q37005 and even the answer 1 does not close.
    // With it mounted the question is q10357: 2 keeps the program open, 1 leads to exactly one
    // call.
    const Case cases[] = {
        {false, 1, L"q37005", false}, {true, 2, L"q10357", false}, {true, 1, L"q10357", true}};
    for (const Case& c : cases) {
        g_bVolumeMounted = c.mounted;
        Boxes().clear();
        calls.clear();
        // Assigning replaces the whole queue, so an answer left over from the case before cannot
        // be taken for this one.
        BoxAnswers() = {c.answer};
        SendItem(L"menu_Quit");
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, c.asked);
        EXPECT_EQ(calls.size(), c.closes ? 1u : 0u);
    }
    // A global outlives the fixture, so the mounted state is taken back for the tests that follow.
    g_bVolumeMounted = false;
}

// Follows one switch from language 1 to 0 through the global value, the order of the notices and
// the stored setting, then checks that a refused switch back changes none of them.
TEST_F(MailMenus, LanguageItemSwitchesTheViewThenThePanelsAndIsStored)
{
    SendItem(L"submenu_language_2");
    DuiPumpPending();
    EXPECT_EQ(g_nAppLanguage.load(), 0);
    // The panels were told after the view had switched, then the frame's copy.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"notify 0", L"frameLanguage 0"}));
    // The file written by SetUp held 1, so reading 0 shows that the switch reached the disk.
    std::wstring stored;
    ASSERT_TRUE(ReadConfigValue("/AutoLogin.xml", L"iLanguage", stored));
    EXPECT_EQ(stored, L"0");

    // A burn-after-reading mail shown: the question, and the language stays.
    calls.clear();
    // Any id put here makes the panel act as if such a mail were on display; 77 need not exist.
    // Answer 2 below refuses, so the language stays 0 and neither the panels nor the frame are
    // told.
    panel->m_nReadOnceMailID = 77;
    BoxAnswers() = {2};
    SendItem(L"submenu_language_1");
    EXPECT_EQ(g_nAppLanguage.load(), 0);
    EXPECT_TRUE(calls.empty());
    ASSERT_FALSE(Boxes().empty());
    // Compared with the table as it is now and not with the text from SetTexts, because a view
    // that loads a language puts that language's texts into the table.
    EXPECT_EQ(Boxes().back().text, UIText[10348]);
    ASSERT_TRUE(ReadConfigValue("/AutoLogin.xml", L"iLanguage", stored));
    EXPECT_EQ(stored, L"0");
    // The read-once id and both language globals are set back by hand, since the switch changed
    // them.
    panel->m_nReadOnceMailID = -5;
    g_nLanguage = 1;
    g_nAppLanguage = -1;
}

TEST_F(MailMenus, HelpOpensOnlyAWebAddressFromTheSecurityCenter)
{
    // A recording xdg-open first on PATH.
    const std::string bin = (root / "bin").string(), log = (root / "opened.txt").string();
    fs::create_directories(bin);
    {
        std::ofstream script(bin + "/xdg-open");
        // The script appends its first argument as one line to the log, so the number of lines is
        // the number of openings and the last line is the latest address. It must be made
        // executable below before PATH can find it as a command.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    }
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string path = getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // The address from the deployment settings is the fallback, used whenever the one from the
    // center is empty or has another scheme than a web address.
    DeploymentSettings::SetValueForTesting("HelpPageAddress", "https://help.deploy.example/");
    ResetMailMenuHost(); // the real opener
    // The first three fall back to the deployment address. The last shows that the scheme is
    // matched without regard to case, and that the address is handed on as it was written,
    // capitals and query included.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", "https://help.deploy.example/"},
        {L"javascript:alert(1)", "https://help.deploy.example/"},
        {L"file:///bin/sh", "https://help.deploy.example/"},
        {L"HTTPS://center.example/help?a=1", "HTTPS://center.example/help?a=1"},
    };
    int n = 0;
    for (const auto& [fromCenter, opened] : cases) {
        {
            // The block releases the mutex before SendItem: a std::mutex cannot be locked twice by
            // one thread, so a command that takes it would hang if the test still held it.
            std::lock_guard<std::mutex> lock(g_strHelpPageAddressLock);
            g_strHelpPageAddress = fromCenter;
        }
        SendItem(L"menu_Help");
        ++n;
        std::vector<std::string> lines;
        // The opener is a separate process, so its line arrives at some later time and the log is
        // read anew on each try. Waiting for n lines matters because the first three cases expect
        // the same address: in the third, a look at the last line alone would be satisfied by the
        // line from the second.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] {
            lines.clear();
            std::ifstream in(log);
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            return static_cast<int>(lines.size()) >= n;
        }));
        EXPECT_EQ(lines.back(), opened);
    }
    // PATH, the deployment values and the center's address are all process-wide and are set back
    // here.
    setenv("PATH", path.c_str(), 1);
    DeploymentSettings::ClearValuesForTesting();
    std::lock_guard<std::mutex> lock(g_strHelpPageAddressLock);
    g_strHelpPageAddress.clear();
}

// Signing out asks first and runs its steps with receiving blocked; switching the user runs the
// same steps without a question or a block and then opens the sign-in.
TEST_F(MailMenus, SignOutHoldsTheReceiveBlockAndSwitchOpensTheSignIn)
{
    g_bCloudLoginDone = true;
    g_bUlverinListStarted = true;
    BoxAnswers() = {2};
    SendItem(L"menuSafeLogout");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"q10354");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(g_bCloudLoginDone);

    // Both commands must make these four calls in this order. The refused sign-out before this
    // made none and left the login flag set.
    const std::vector<std::wstring> steps = {L"loginState 0", L"bindUser BindUser", L"contacts 0",
                                             L"folders"};
    BoxAnswers() = {1};
    SendItem(L"menuSafeLogout");
    EXPECT_EQ(calls, steps);
    // blockedAt holds the block's value at each recorded call. All four must have seen 1, and the
    // next line checks that the block is back to 0 once the command is done.
    EXPECT_EQ(blockedAt, std::vector<int>(steps.size(), 1));
    EXPECT_EQ(panel->m_bReceiveBlocked.load(), 0);
    EXPECT_FALSE(g_bCloudLoginDone);
    EXPECT_FALSE(g_bUlverinListStarted);
    // The tree was built again.
    EXPECT_GE(RowNamed(kAlice, L"tree_recvbox"), 0);

    calls.clear();
    blockedAt.clear();
    Boxes().clear();
    SendItem(L"menuSafeLogChange");
    std::vector<std::wstring> withSignIn = steps;
    withSignIn.push_back(L"signIn 0");
    EXPECT_EQ(calls, withSignIn);
    // Five entries of 0: no step of the switch runs under the block, the sign-in included.
    EXPECT_EQ(blockedAt, std::vector<int>(withSignIn.size(), 0));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MailMenus, TreeMenusByRow)
{
    struct Case
    {
        std::wstring row; // a row name under alice, or "#n" for row n
        std::vector<std::wstring> items;
        std::wstring firstLabel;
    };
    // The group row and the folder kinds each have their own menu, and rows 1 and 3 inside the
    // group have none. The sending folder shares the account row's menu. An empty item list means
    // that no menu may open.
    const Case cases[] = {
        {L"#0",
         {L"menu_UnAllRead", L"menu_StarMail", L"menu_AllRecvMail", L"menu_AllSend", L"menu_AllMail"},
         L"T13001"},
        {L"#1", {}, L""},
        {L"#3", {}, L""},
        {kAlice, {L"menu_Receive", L"menu_Mail_Manage", L"menu_Add_Folder"}, L"T14001"},
        {L"tree_sendbox", {L"menu_Receive", L"menu_Mail_Manage", L"menu_Add_Folder"}, L"T14001"},
        {L"customfolder",
         {L"menu_Delete_Folder", L"menu_Rename_Folder", L"menu_Add_Folder", L"menu_Import_Mail"},
         L"T20401"},
        {L"tree_deleted_email", {L"menu_Delete_Delete", L"menu_Add_Folder", L"menu_Import_Mail"}, L"T20001"},
        {L"tree_junk_email", {L"menu_Delete_Junk", L"menu_Add_Folder", L"menu_Import_Mail"}, L"T20101"},
        {L"tree_recvbox", {L"menu_Add_Folder", L"menu_Import_Mail"}, L"T15001"},
        {L"tree_sent_email", {L"menu_Add_Folder", L"menu_Import_Mail"}, L"T15001"},
    };
    for (const Case& c : cases) {
        // Three ways to name a row: "#3" is cut to 3 and used as the index, the account row is
        // found by its own name, and the rest are folder rows looked up under the account. Both a
        // missing account and a missing folder end as a negative index, which the ASSERT below
        // catches.
        int index = c.row[0] == L'#' ? std::stoi(c.row.substr(1))
                    : c.row == kAlice ? [&] {
                          for (int i = 0; i < tree->GetCount(); ++i)
                              if (tree->GetItemAt(i)->GetName() == kAlice.c_str())
                                  return i;
                          return -1;
                      }()
                                      : RowNamed(kAlice, c.row);
        ASSERT_GE(index, 0) << c.row;
        tree->SelectItem(index);
        MenuOn(tree->GetItemAt(index));
        HWND menu = MenuWindow();
        if (c.items.empty()) {
            EXPECT_EQ(menu, nullptr) << c.row;
            continue;
        }
        ASSERT_NE(menu, nullptr) << c.row;
        EXPECT_EQ(ItemsOf(menu), c.items) << c.row;
        EXPECT_EQ(std::wstring(Item(menu, c.items[0].c_str())->GetText()), c.firstLabel) << c.row;
        if (c.row == L"#0") {
            // Marks by the virtual folders shown ("Frequent" 1 1 0 1 0 1).
            const bool marks[] = {true, false, true, false, true};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(Item(menu, c.items[i].c_str())->GetChecked(), marks[i]) << i;
            EXPECT_EQ(Item(menu, L"menu_AllSend")->GetFixedWidth(), 165);
            // The item shows its folder; the next menu has the new mark.
            ClickItem(menu, L"menu_StarMail");
            EXPECT_TRUE(panel->m_vecFrequentFolders[2].second);
            tree->SelectItem(0);
            // The language must change before the menu is opened again, because the item's width
            // is set for the language as the menu is built: 165 for 1 and 145 for 0.
            g_nLanguage = 0;
            MenuOn(tree->GetItemAt(0));
            ASSERT_NE(MenuWindow(), nullptr);
            EXPECT_TRUE(Item(MenuWindow(), L"menu_StarMail")->GetChecked());
            EXPECT_EQ(Item(MenuWindow(), L"menu_AllSend")->GetFixedWidth(), 145);
            g_nLanguage = 1;
        }
        CloseMenus();
    }
    // No selection: no menu.
    tree->SelectItem(-1);
    MenuOn(tree);
    EXPECT_EQ(MenuWindow(), nullptr);
}

TEST_F(MailMenus, FolderCommandsOpenTheEditAndAskBeforeEmptying)
{
    // A new folder under the account from one of its folders, scrolled into view.
    const int work = RowNamed(kAlice, L"customfolder");
    ASSERT_GE(work, 0);
    tree->SelectItem(work);
    const int before = tree->GetCount();
    SendItem(L"menu_Add_Folder");
    ASSERT_EQ(tree->GetCount(), before + 1);
    auto* row = dynamic_cast<CMailBoxTreeContainerElement*>(tree->GetItemAt(before));
    ASSERT_NE(row, nullptr); // alice is the last account: her new folder is the last row
    EXPECT_EQ(panel->m_pEditingFolderRow, row);
    EXPECT_TRUE(row->m_pEdit->IsVisible());
    EXPECT_STREQ(row->m_pEdit->GetText(), L"New folder");
    auto* node = reinterpret_cast<MailTreeNode*>(row->GetTag());
    ASSERT_NE(node, nullptr);
    // The new folder hangs directly below the account, though another folder was selected when the
    // command ran: the selection only decides the account.
    EXPECT_EQ(node->level, 1);
    EXPECT_EQ(node->parent->row->GetName(), kAlice.c_str());
    DuiPumpPending();
    const RECT shown = tree->GetPos(), r = row->GetPos();
    EXPECT_GE(r.top, shown.top);
    EXPECT_LE(r.bottom, shown.bottom);
    // The added row was the last one, so taking it away leaves the index kept in work valid for
    // the steps below.
    row->m_pEdit->SetText(L"");
    row->SetEditMode(false); // an empty name takes the row away
    DuiPumpPending();

    // Rename opens the edit of a custom folder only.
    tree->SelectItem(RowNamed(kAlice, L"tree_recvbox"));
    SendItem(L"menu_Rename_Folder");
    tree->SelectItem(work);
    auto* custom = static_cast<CMailBoxTreeContainerElement*>(tree->GetItemAt(work));
    EXPECT_FALSE(custom->m_pEdit->IsVisible());
    SendItem(L"menu_Rename_Folder");
    EXPECT_TRUE(custom->m_pEdit->IsVisible());
    custom->SetEditMode(false);
    DuiPumpPending();

    // Emptying the deleted folder asks; junk and a folder's deletion do not.
    BoxAnswers() = {2};
    SendItem(L"menu_Delete_Delete");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"q10358");
    EXPECT_EQ(Boxes()[0].type, 1);
    SendItem(L"menu_Delete_Junk");
    SendItem(L"menu_Delete_Folder");
    EXPECT_EQ(Boxes().size(), 1u);

    // An import needs a folder of an account: the group's rows and the
    // account row ask for no files.
    Offscreen::DialogCalls().clear();
    // The Inbox is the first row under its account, so the row before it is the account row. With
    // rows 0 and 1 of the group this gives three selections that name no folder of an account.
    for (int row : {0, 1, RowNamed(kAlice, L"tree_recvbox") - 1}) {
        tree->SelectItem(row);
        SendItem(L"menu_Import_Mail");
    }
    EXPECT_TRUE(Offscreen::DialogCalls().empty());
    EXPECT_FALSE(panel->m_bImporting);
}

// Sends each command for one selected mail and checks the record handed to the worker together
// with what the list shows at once.
TEST_F(MailMenus, OneMailCommandsBuildTheirRecords)
{
    Offscreen::DialogCalls().clear();
    struct Case
    {
        const wchar_t* item;
        std::vector<int> answers;
        bool started;
        std::wstring target;
        int rowsLeft; // of five
        int read;     // the record's mail read flag; -1 not looked at
    };
    // Deleting goes to Trash without asking, while the final delete asks once and has no target.
    // Sending a mail on also marks it read. The last case is the marker with nothing before it:
    // that gives no folder name, so no work starts and no row goes.
    const Case cases[] = {
        {L"menu_Delete", {}, true, L"Trash", 4, -1},
        {L"menu_Final_Delete", {2}, false, L"", 5, -1},
        {L"menu_Final_Delete", {1}, true, L"", 4, -1},
        {L"submenu_Seen", {}, true, L"", 5, 1},
        {L"submenu_UnSeen", {}, true, L"", 5, 0},
        {L"menu_Send_Deliver", {}, true, L"", 5, 1},
        {L"Worksubmenu_moveTo", {}, true, L"Work", 4, -1},
        // A folder named after the marker: everything before the final one.
        {L"Asubmenu_moveTosubmenu_moveTo", {}, true, L"Asubmenu_moveTo", 4, -1},
        {L"submenu_moveTo", {}, false, L"", 5, -1},
    };
    for (const Case& c : cases) {
        Open(L"tree_recvbox");
        ASSERT_EQ(ShownSubjects().size(), 5u);
        // Row 1 has neighbours on both sides, so after a delete the selection can be seen to stay
        // at 1 with the next mail in it. The mail is copied before the command, since the row
        // changes owner afterwards.
        list->SelectItem(1, false);
        const MailEnvelope mail = RowMail(1);
        records.clear();
        Boxes().clear();
        BoxAnswers().assign(c.answers.begin(), c.answers.end());
        SendItem(c.item);
        // One answer is listed for each question expected, so the number of answers is also the
        // number of message boxes.
        EXPECT_EQ(Boxes().size(), c.answers.size()) << c.item;
        EXPECT_EQ(ShownSubjects().size(), static_cast<size_t>(c.rowsLeft)) << c.item;
        ASSERT_EQ(records.size(), c.started ? 1u : 0u) << c.item;
        if (!c.started)
            continue;
        const MailActionRecord& r = records[0];
        EXPECT_EQ(r.m_strCommand, c.item);
        EXPECT_EQ(r.m_strAccount, kAlice);
        EXPECT_EQ(r.m_strFolder, L"INBOX");
        EXPECT_EQ(r.m_strTarget, c.target) << c.item;
        ASSERT_EQ(r.m_vecMails.size(), 1u);
        EXPECT_EQ(r.m_vecMails[0].ID, mail.ID);
        if (c.read >= 0) {
            EXPECT_EQ(r.m_vecMails[0].mIsRead, c.read == 1) << c.item;
            EXPECT_EQ(RowMail(1).mIsRead, c.read == 1) << c.item; // the row shows it at once
        }
        // The selection is compared for the two deletes only; a move also leaves four rows but is
        // not checked here.
        if (c.rowsLeft == 4 && std::wstring(c.item).find(L"moveTo") == std::wstring::npos) {
            EXPECT_EQ(list->GetCurSel(), 1) << c.item; // the next mail takes the row
        }
    }
    // No selected mail (an empty folder): nothing, no message.
    ClickRow(RowNamed(kAlice, L"tree_junk_email"));
    ASSERT_TRUE(ShownSubjects().empty());
    records.clear();
    Boxes().clear();
    for (const wchar_t* item : {L"menu_Delete", L"submenu_Seen", L"Worksubmenu_moveTo", L"outemail"})
        SendItem(item);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Offscreen::DialogCalls().empty());

    // Deleting the last mail selects the new last one.
    Open(L"tree_recvbox");
    list->SelectItem(4, false);
    SendItem(L"menu_Delete");
    // Rows 0 to 4 lose row 4, so index 4 is past the end and the selection falls back to 3.
    EXPECT_EQ(list->GetCurSel(), 3);
}

TEST_F(MailMenus, ExportProposesACleanNameAndNeverOverwrites)
{
    // Each character that a file name may not hold becomes one underscore, without joining
    // neighbours: the carriage return, line feed and tab before k give three.
    EXPECT_EQ(ExportFileName(L"a/b:c*d?e\\f<g>h|i\"j\r\n\tk"), L"a_b_c_d_e_f_g_h_i_j___k.eml");
    Open(L"tree_recvbox");
    list->SelectItem(0, false);
    const std::wstring subject = RowMail(0).mSubject;
    Offscreen::DialogCalls().clear();
    // Cancelled: nothing.
    SendItem(L"outemail");
    ASSERT_EQ(Offscreen::DialogCalls().size(), 1u);
    EXPECT_EQ(Offscreen::DialogCalls()[0].kind, L"save");
    EXPECT_EQ(Offscreen::DialogCalls()[0].text, ExportFileName(subject));
    // An existing file, replace confirmed in the dialog: 10342, the file as it was.
    const fs::path old = root / "old.eml";
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the command looks at it.
    std::ofstream(old) << "old";
    Offscreen::QueueDialogAnswer({Utf8ToWide(old.string())});
    Offscreen::QueueMessageBoxAnswer(IDOK);
    Boxes().clear();
    SendItem(L"outemail");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"q10342");
    std::stringstream content;
    content << std::ifstream(old).rdbuf();
    EXPECT_EQ(content.str(), "old");
    // The same name without ".eml" exists too once the ending is added.
    Boxes().clear();
    // The chosen name has no ending and there is no such file, so no replace question is answered
    // here. With ".eml" added it becomes old.eml, which exists, and the command must notice that
    // itself.
    Offscreen::QueueDialogAnswer({Utf8ToWide((root / "old").string())});
    SendItem(L"outemail");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(records.empty());
}

// The steps build on each other: the Inbox starts with five mails, the delete leaves three and the
// move leaves one, and the later checks count on that.
TEST_F(MailMenus, ManyMailCommandsBuildTheirRecords)
{
    Open(L"tree_recvbox");
    // Rows 0..4; the fixture made every second mail read.
    SelectRows({0, 1, 2});
    // The expected ids are gathered before the command runs, because afterwards the rows are
    // marked read. Only mails whose state changes belong in the record.
    std::vector<int32_t> unread;
    for (int r : {0, 1, 2})
        if (!RowMail(r).mIsRead)
            unread.push_back(RowMail(r).ID);
    SendItem(L"submenu1_Seen1");
    ASSERT_EQ(records.size(), 1u);
    std::vector<int32_t> sent;
    for (const MailEnvelope& m : records[0].m_vecMails)
        sent.push_back(m.ID);
    // Both lists are sorted because this step compares which mails were sent, not their order.
    std::sort(sent.begin(), sent.end());
    std::sort(unread.begin(), unread.end());
    EXPECT_EQ(sent, unread);
    // All read now: a worker with no mails.
    SendItem(L"submenu1_Seen1");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].m_vecMails.empty());

    // Deleting several asks nothing and selects the row at the highest index.
    records.clear();
    SelectRows({1, 3});
    // The ids are read before the delete, since rows 1 and 3 hold other mails or none afterwards.
    // In the record the higher row comes first, an order in which taking one row away does not
    // shift those still to come.
    const int32_t a = RowMail(1).ID, b = RowMail(3).ID;
    SendItem(L"menu1_Final_Delete1");
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strTarget, L"");
    ASSERT_EQ(records[0].m_vecMails.size(), 2u);
    EXPECT_EQ(records[0].m_vecMails[0].ID, b); // descending rows
    EXPECT_EQ(records[0].m_vecMails[1].ID, a);
    EXPECT_EQ(ShownSubjects().size(), 3u);
    EXPECT_EQ(list->GetCurSel(), 2); // row 3 is now beyond the end
    EXPECT_TRUE(list->GetSelectedRows().size() <= 1u);

    // Moving several, with the marker of many.
    records.clear();
    SelectRows({0, 1});
    SendItem(L"Worksubmenu1_moveTo1");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strTarget, L"Work");
    EXPECT_EQ(records[0].m_vecMails.size(), 2u);
    EXPECT_EQ(ShownSubjects().size(), 1u);
    EXPECT_TRUE(list->GetSelectedRows().empty());

    // A selected row without a mail abandons the command, nothing changed.
    records.clear();
    // One mail is left, so row 7 has none. Row 0 is valid and still must not be touched: a command
    // for several rows does all of them or nothing.
    SelectRows({0, 7});
    for (const wchar_t* item : {L"menu1_Delete1", L"submenu1_UnSeen1", L"Worksubmenu1_moveTo1"})
        SendItem(item);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(ShownSubjects().size(), 1u);

    // Export into a folder: the folder browser with 10261; a cancel stops.
    Offscreen::DialogCalls().clear();
    SelectRows({0});
    SendItem(L"outemail1");
    ASSERT_EQ(Offscreen::DialogCalls().size(), 1u);
    EXPECT_EQ(Offscreen::DialogCalls()[0].kind, L"folder");
    EXPECT_EQ(Offscreen::DialogCalls()[0].title, L"Choose");
    EXPECT_TRUE(records.empty());
    // The folder chosen becomes the record's target as it is. Unlike a move or a delete, the
    // export starts its work without taking any row out of the list.
    Offscreen::QueueDialogAnswer({Utf8ToWide(root.string())});
    SendItem(L"outemail1");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strTarget, Utf8ToWide(root.string()));
    EXPECT_EQ(records[0].m_vecMails.size(), 1u);
    EXPECT_EQ(ShownSubjects().size(), 1u); // the rows stay
}

// Opens the drafts menu for one mail and for several and compares the move targets twice: once
// with the order of the tree and once with a fixed set of folders.
TEST_F(MailMenus, DraftsMenusMoveToEveryOtherFolderInTreeOrder)
{
    Open(L"tree_draftbox");
    list->SelectItem(0, false);
    // The account's eight folders without Drafts itself, since a mail is not offered a move to
    // where it already is.
    const std::vector<std::wstring> folders = {L"INBOX",   L"Sent", L"Trash",          L"Junk",
                                               L"Archive", L"Work", L"Asubmenu_moveTo"};
    for (bool many : {false, true}) {
        if (many)
            SelectRows({0, 1});
        MenuOn(list);
        HWND menu = MenuWindow();
        ASSERT_NE(menu, nullptr);
        const std::vector<std::wstring> one = {L"menu_Draft_Edit", L"menu_Send_Deliver", L"menu_moveTo",
                                               L"outemail",        L"menu_Save_Cloud",   L"menu_Delete"};
        const std::vector<std::wstring> several = {L"menu_moveTo", L"outemail1", L"menu_Save_Cloud",
                                                   L"menu1_Delete1"};
        EXPECT_EQ(ItemsOf(menu), many ? several : one);
        EXPECT_EQ(std::wstring(Item(menu, L"menu_moveTo")->GetText()), many ? L"T20301" : L"T20203");
        std::vector<std::wstring> expected;
        for (const std::wstring& f : folders)
            expected.push_back(f + (many ? L"submenu1_moveTo1" : L"submenu_moveTo"));
        std::vector<std::wstring> tail = ItemsOf(menu, Item(menu, L"menu_moveTo"));
        // A copy in the original order, because tail is sorted further down for the comparison as
        // a set.
        std::vector<std::wstring> ordered(tail.begin(), tail.end());
        // The order of the tree (standard rows by the folder map, then the others).
        std::vector<std::wstring> treeOrder;
        // Walks down from the Inbox row and stops at the first row that is no folder of this
        // account: one without a node, or one at level 0, which would be the next account. The
        // row's name tells the kind of folder and its user data the folder's stored name, which
        // the command needs.
        for (int i = RowNamed(kAlice, L"tree_recvbox"); i >= 0 && i < tree->GetCount(); ++i) {
            auto* node = reinterpret_cast<MailTreeNode*>(tree->GetItemAt(i)->GetTag());
            if (!node || node->level == 0)
                break;
            const std::wstring name = tree->GetItemAt(i)->GetName().c_str();
            if (name != L"tree_draftbox" && name != L"tree_sendbox")
                treeOrder.push_back(std::wstring(tree->GetItemAt(i)->GetUserData().c_str()) +
                                    (many ? L"submenu1_moveTo1" : L"submenu_moveTo"));
        }
        EXPECT_EQ(ordered, treeOrder);
        std::sort(expected.begin(), expected.end());
        std::sort(tail.begin(), tail.end());
        EXPECT_EQ(tail, expected);
        const std::wstring inbox = L"INBOX" + std::wstring(many ? L"submenu1_moveTo1" : L"submenu_moveTo");
        ASSERT_NE(Item(menu, inbox.c_str()), nullptr);
        // The command name carries the stored name INBOX, while the label shows the translated one
        // from text 10070.
        EXPECT_EQ(std::wstring(Item(menu, inbox.c_str())->GetText()), L"Inbox");
        CloseMenus();
    }
}

} // namespace

namespace {

TEST_F(MailMenus, SendingFolderMenuForAMailNotBeingSent)
{
    // The list as shown, with the sending folder selected in the tree.
    Open(L"tree_recvbox");
    // SelectItem moves only the tree's selection, where a click would load the folder. The list
    // therefore keeps the Inbox mails while the menu is chosen by the sending folder.
    tree->SelectItem(RowNamed(kAlice, L"tree_sendbox"));
    list->SelectItem(0, false);
    MenuOn(list);
    HWND menu = MenuWindow();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemsOf(menu), (std::vector<std::wstring>{L"menu_Send_Deliver", L"menu_Draft_Edit",
                                                        L"menu_Save_Cloud", L"menu_Final_Delete"}));
    EXPECT_EQ(std::wstring(Item(menu, L"menu_Send_Deliver")->GetText()), L"T20601");
    ClickItem(menu, L"menu_Send_Deliver");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strCommand, L"menu_Send_Deliver");
    EXPECT_TRUE(records[0].m_vecMails[0].mIsRead);
    EXPECT_EQ(ShownSubjects().size(), 5u);

    // No selected mail: no menu.
    ClickRow(RowNamed(kAlice, L"tree_junk_email"));
    // The same split as above, now with the empty Junk folder behind the list, so there is no mail
    // the menu could act on.
    tree->SelectItem(RowNamed(kAlice, L"tree_sendbox"));
    MenuOn(list);
    EXPECT_EQ(MenuWindow(), nullptr);
}

} // namespace
