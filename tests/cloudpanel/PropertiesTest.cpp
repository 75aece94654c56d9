// The properties window of a cloud node opened from the panel, offscreen,
// against the cloud peer: basic information, history log, versions and
// their download, the remark, and closing the host while it is open.
#include "CloudPanelHost.h"
#include "HostTransfers.h"
#include "gtk/ProgramDownloads.h"

#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/view/CloudFileAttribute.h"
#include "cloud/view/controls/ControlTexts.h"
#include "look/TextCheck.h"

#include <json/value.h>
#include <json/writer.h>

#include <fstream>
#include <map>

using namespace cloudpanel_test;

namespace {

// Gives the paint manager only when h is the handle of the properties window now reported as
// shown. Other handles give null, which WithWindow tests before it runs a script.
CPaintManagerUI* ManagerOf(HWND h)
{
    CWndCloudFileAttribute* shown = CWndCloudFileAttribute::Shown();
    return shown && shown->GetHWND() == h ? &shown->GetPaintManager() : nullptr;
}

// A control that is not found yields "<missing>" rather than an empty text, so a wrong control
// name cannot pass where a test expects an empty field.
std::wstring TextOf(CPaintManagerUI& pm, const wchar_t* name)
{
    CControlUI* c = pm.FindControl(name);
    return c ? std::wstring(c->GetText().GetData()) : L"<missing>";
}

// Wraps data in the envelope of a service answer. The defaults stand for success; the time-out
// test passes "-1" as timeout to deliver the same kind of data as a timed-out answer.
std::string Answer(const Json::Value& data, const char* status = "1", const char* timeout = "")
{
    Json::Value v(Json::objectValue);
    v["status"] = status, v["message"] = "", v["timeout"] = timeout, v["code"] = "";
    v["data"] = data;
    return Json::FastWriter().write(v);
}

// Rows hold user names in escaped form, so the expected value of a name with markup, such as
// "<b>bob</b>", has to go through the same escaping.
std::wstring Escaped(const wchar_t* text)
{
    return CRenderEngine::EscapeHtmlText(text).GetData();
}

// One version row as the user sees it. The defaulted equality compares all four members, so a
// whole list can be checked against a table with a single EXPECT_EQ.
struct VersionRow
{
    std::wstring user, version;
    bool enabled;
    std::wstring tooltip;
    bool operator==(const VersionRow&) const = default;
};

// Lets the test framework print rows in readable UTF-8 when a comparison fails; enabled comes out
// as 1 or 0.
std::ostream& operator<<(std::ostream& out, const VersionRow& r)
{
    return out << DuiToUtf8(r.user) << "/" << DuiToUtf8(r.version) << "/" << r.enabled << "/"
               << DuiToUtf8(r.tooltip);
}

} // namespace

// A test usually calls OpenWithFile, then WithProperties with a script that clicks and checks
// inside the window, and looks at requests, queue and cache once the window has closed. Tests that
// need several languages or rights call CloseHost before each OpenWithFile; the nodes on the peer
// are kept between these rounds.
class PropertiesTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The large icon is made from the type picture below the program's
        // own skin folder, which is not the built skin in a test.
        const char* bin = std::getenv("MAIL_BIN_DIR");
        const std::string picture = "Ulverin/SCloudFileImage/docx2.png";
        const fs::path to = fs::path(DuiToUtf8(GetSkinDirectory())) / picture;
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        // The error-code overloads keep a failing folder creation or copy from throwing out of the
        // set-up, and skip_existing leaves a picture that is already there untouched.
        fs::copy_file(fs::path(bin ? bin : ".") / "skin" / picture, to, fs::copy_options::skip_existing, ec);
    }
    // My cloud disk of ann with a folder and a file whose cache row carries
    // known values.
    void OpenWithFile(int language = 1, int rights = 511)
    {
        // The nodes are made on the first call only. Because fileId outlives CloseHost, a second
        // round opens the same file, and a test that wants its own content can add the nodes and
        // set fileId before calling.
        if (fileId.empty()) {
            folderId = peer->AddFolder("f-mybox", "Plans");
            fileId = peer->AddFile("f-mybox", "report.docx", 2048, 3);
        }
        // The panel is opened before the cache is touched, because the row altered below has to
        // exist already. The assertion on m_strAccessPath checks this; when it fails it leaves
        // only this method, not the calling test.
        OpenMyBox({L"Plans", L"report.docx"}, language);
        // The cache key is the path of the disk and the node id joined by "|", so it has the form
        // account|p|f-mybox|id.
        fileAccess = mybox + L"|" + DuiFromUtf8(fileId);
        CloudFileCache row = Cached(fileAccess);
        ASSERT_FALSE(row.m_strAccessPath.empty());
        row.m_info.viewSize = "2 KB";
        // Dates are in milliseconds: 1700000000000 is expected on screen as
        // FormatTime64(1700000000). The modification lies 3,600,000 ms, one hour, later, so that
        // swapped date fields would be noticed.
        row.m_info.createDate = 1700000000000LL;
        row.m_info.operatorDate = 1700003600000LL;
        // Creator and owner differ from each other and from ann, so a field filled from the wrong
        // source shows up.
        row.m_info.createId = "carol";
        row.m_info.ownerId = "dave";
        row.m_info.remark = "draft";
        // 511 has its nine lowest bits set. The version test passes 511 & ~0x2, which is 509, to
        // withdraw the download right alone.
        row.m_info.nodeRights = rights;
        CSqliteCloudStorage::InsertRow(row);
        // Stands in for the host's download: it records the lines and reports success. It belongs
        // to the panel of this host, so each newly opened host needs it set again.
        Panel().SetDownloadFilesAsFun([this](const std::vector<std::wstring>& lines) {
            downloads.insert(downloads.end(), lines.begin(), lines.end());
            return true;
        });
    }
    // Ends the open host, so that another can be opened (in another language).
    void CloseHost()
    {
        // The loops call this at the start of every round, including the first, when no host is
        // open yet.
        if (!host)
            return;
        // The pump handles the messages that closing has posted while the host object still
        // exists; only then is it deleted.
        host->Close();
        DuiPumpPending();
        delete host;
        host = nullptr;
        // The account map and the login count are reset by hand, so that the next host starts
        // without the state left by this one.
        ClearAccountMap();
        g_nLoginStartCount = 0;
    }
    // Runs script inside the modal loop of the window open() shows; the
    // window is closed afterwards when the script left it open.
    void WithWindow(const std::function<void()>& open,
                    const std::function<void(CPaintManagerUI&, HWND)>& script)
    {
        // Guards against an empty success: if the window never opens, none of the script's checks
        // run, and only this flag makes the test fail.
        bool ran = false;
        // open() blocks in a modal loop, so the script has to run from a message that this loop
        // dispatches. The hidden driver window receives WM_USER, posted before open() is called,
        // and runs the script from there.
        HWND driver = DuiCreateWindow(
            [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                // Titled in the panel's language: found as the one shown.
                CWndCloudFileAttribute* shown = CWndCloudFileAttribute::Shown();
                HWND h = shown ? shown->GetHWND() : nullptr;
                CPaintManagerUI* pm = ManagerOf(h);
                if (h && pm) {
                    // Set before the script runs, so a script that an ASSERT ends early still
                    // counts as having had its window.
                    ran = true;
                    ::UpdateWindow(h);
                    // The script may close the window itself, which is why the handle is tested
                    // again below before WM_CLOSE is posted. Without that message a window left
                    // open would keep the modal loop, and so open(), from returning.
                    script(*pm, h);
                }
                if (::IsWindow(h))
                    ::PostMessage(h, WM_CLOSE, 2, 0);
                return 0;
            },
            L"PropertiesTestDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        ::PostMessage(driver, WM_USER, 0, 0);
        // Returns once the modal loop has ended. The driver is destroyed only after that, so its
        // by-reference captures of ran and script are valid as long as it can receive messages.
        open();
        ::DestroyWindow(driver);
        EXPECT_TRUE(ran) << "the properties window did not open";
    }
    // ShowProperties takes no argument and works on the panel's selection, so the row has to be
    // clicked first.
    void WithProperties(const std::wstring& row, const std::function<void(CPaintManagerUI&, HWND)>& script)
    {
        ClickRow(row);
        WithWindow([this] { Panel().ShowProperties(); }, script);
    }
    static void Click(CPaintManagerUI& pm, HWND h, CControlUI* c)
    {
        // A missing control is reported here, and the return leaves only Click; the script goes on
        // with its next statement.
        ASSERT_NE(c, nullptr);
        ::UpdateWindow(h);
        // Read after the update above, since pending layout is carried out with painting and the
        // position could otherwise be that of an earlier layout. The click goes to the centre:
        // left 10 and right 50 give x = 30.
        RECT r = c->GetPos();
        Offscreen::Click(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // Handles what the click has posted, so that callers can check the result directly after
        // Click returns.
        DuiPumpPending();
        (void)pm;
    }
    // A name that is not found passes null on to the other overload, whose assertion reports it.
    static void Click(CPaintManagerUI& pm, HWND h, const wchar_t* name)
    {
        Click(pm, h, pm.FindControl(name));
    }
    // Reads the five cells of each log entry: user, address, source, action and time. A missing
    // list gives no rows, and a null cell text is read as empty.
    static std::vector<std::vector<std::wstring>> LogRows(CPaintManagerUI& pm)
    {
        std::vector<std::vector<std::wstring>> rows;
        auto* list = static_cast<CListUI*>(pm.FindControl(L"ulverin_log_list"));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* row = static_cast<CListTextElementUI*>(list->GetItemAt(i));
            std::vector<std::wstring> cells;
            for (int c = 0; c < 5; ++c)
                cells.push_back(row->GetText(c) ? row->GetText(c) : L"");
            rows.push_back(cells);
        }
        return rows;
    }
    // The controls inside the rows carry the same names in every row, so they are looked up below
    // each row with FindSubControl and not through the paint manager.
    static std::vector<VersionRow> VersionRows(CPaintManagerUI& pm)
    {
        std::vector<VersionRow> rows;
        auto* list = static_cast<CListUI*>(pm.FindControl(L"ulverin_version_list"));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* row = static_cast<CContainerUI*>(list->GetItemAt(i));
            CControlUI* button = row->FindSubControl(L"ulverin_operator_download");
            rows.push_back({row->FindSubControl(L"ulverin_operator_user")->GetText().GetData(),
                            row->FindSubControl(L"ulverin_version_id")->GetText().GetData(),
                            button->IsEnabled(), button->GetToolTip().GetData()});
        }
        return rows;
    }
    // Null for a missing or empty list; Click then reports the failure. Row 0 is the newest
    // version in the peer's own answer.
    static CControlUI* FirstDownloadButton(CPaintManagerUI& pm)
    {
        auto* list = static_cast<CListUI*>(pm.FindControl(L"ulverin_version_list"));
        if (!list || list->GetCount() == 0)
            return nullptr;
        return static_cast<CContainerUI*>(list->GetItemAt(0))->FindSubControl(L"ulverin_operator_download");
    }
    // The download button of the row showing this version number.
    static CControlUI* DownloadButtonOf(CPaintManagerUI& pm, const std::wstring& version)
    {
        auto* list = static_cast<CListUI*>(pm.FindControl(L"ulverin_version_list"));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* row = static_cast<CContainerUI*>(list->GetItemAt(i));
            if (row->FindSubControl(L"ulverin_version_id")->GetText() == version.c_str())
                return row->FindSubControl(L"ulverin_operator_download");
        }
        return nullptr;
    }
    // A tab whose request gets no answer shows no rows, chosen twice, and
    // asks once.
    void ExpectFailureAsksOnce(const char* path, const wchar_t* option,
                               const std::function<size_t(CPaintManagerUI&)>& rows)
    {
        // Clears the log so that the count at the end covers this window only. The host must be
        // open already, as the helper does not open one.
        peer->ClearLog();
        peer->Script(path, CloudPeer::kNoAnswer, "");
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            Click(pm, h, option);
            // Leaving for the basic tab makes the next click on option a new selection, which is
            // what would trigger a second request if the failure were not remembered.
            Click(pm, h, L"ulverin_optBasicInfo");
            Click(pm, h, option);
            EXPECT_EQ(rows(pm), 0u);
        });
        EXPECT_EQ(peer->Requests(path).size(), 1u);
    }
    // Reads the queue straight from the local storage, so the tests see what would be replayed
    // once the panel is back online.
    std::vector<OfflineOperationRecord> Queue()
    {
        std::vector<OfflineOperationRecord> records;
        CSqliteCloudStorage::SelectOfflineOperations(records);
        return records;
    }
    // Offline from here until the case's checks end: back online, the panel
    // replays what was queued (and hands a queued download to the host), so
    // the queue is emptied first.
    struct OfflineForTheCase
    {
        PropertiesTest& test;
        ~OfflineForTheCase()
        {
            // Being in a destructor, this also runs when an ASSERT leaves the test early, so
            // neither queued records nor the offline state reach the next test.
            for (const OfflineOperationRecord& r : test.Queue())
                CSqliteCloudStorage::DeleteOfflineOperation(r);
            SetConnectedStateForTesting(1);
        }
    };

    // Account, disk type and disk id joined by "|". The same three values open each line handed to
    // the download callback.
    std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
    std::string folderId, fileId;
    std::wstring fileAccess;
    std::vector<std::wstring> downloads;
};

TEST_F(PropertiesTest, BasicTabShowsTheCachedNodeAFolderHasNoVersionTab)
{
    OpenWithFile();
    struct Case
    {
        std::wstring row;
        std::wstring name, size, created, modified, creator, owner, remark, picture;
        bool versions;
    } cases[] = {
        {L"report.docx", L"report.docx", L"2 KB", FormatTime64(1700000000), FormatTime64(1700003600),
         L"carol", L"dave", L"draft", GetSkinDirectory() + GetCachedShellIconPath(L"report.docx", true),
         true},
        // The service's dates of the folder, both its making.
        {L"Plans", L"Plans", L"", FormatNodeDate(peer->NodeDate(folderId)),
         FormatNodeDate(peer->NodeDate(folderId)), L"", L"", L"", L"Ulverin/UlverinWnd/Big_Folder.png",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DuiToUtf8(c.row));
        WithProperties(c.row, [&](CPaintManagerUI& pm, HWND) {
            EXPECT_EQ(TextOf(pm, L"ulverin_title"), L"Properties");
            EXPECT_EQ(TextOf(pm, L"ulverin_filename_edit"), c.name);
            EXPECT_EQ(TextOf(pm, L"ulverin_location_edit"), MyBox(kAnn) + L"\\" + c.row);
            EXPECT_EQ(TextOf(pm, L"ulverin_size_edit"), c.size);
            EXPECT_EQ(TextOf(pm, L"ulverin_creation_edit"), c.created);
            EXPECT_EQ(TextOf(pm, L"ulverin_modification_edit"), c.modified);
            EXPECT_EQ(TextOf(pm, L"ulverin_creater_edit"), c.creator);
            EXPECT_EQ(TextOf(pm, L"ulverin_owner_edit"), c.owner);
            EXPECT_EQ(TextOf(pm, L"ulverin_remark_edit"), c.remark);
            EXPECT_EQ(std::wstring(pm.FindControl(L"ulverin_labBigIcon")->GetBkImage()), c.picture);
            // Only a file has versions, so for the folder the tab's option has to be hidden.
            EXPECT_EQ(pm.FindControl(L"ulverin_optHistiryVersions")->IsVisible(), c.versions);
            // The remark can be edited only after its own button has been clicked, so the field
            // starts read-only for files and folders alike.
            EXPECT_TRUE(static_cast<CRichEditUI*>(pm.FindControl(L"ulverin_remark_edit"))->IsReadOnly());
        });
    }
    // A node the cache does not hold: every field empty, the folder picture.
    CWndCloudFileAttribute missing(mybox + L"|d-999", host->GetHWND(), L"x", L"x", L"");
    // No row of the panel stands for this node, so the window is built by hand and run through the
    // panel's modal call instead of being opened by a click.
    WithWindow([&] { Panel().RunModalWindow(missing, UlverinText(118).c_str()); },
               [&](CPaintManagerUI& pm, HWND) {
                   EXPECT_EQ(TextOf(pm, L"ulverin_filename_edit"), L"");
                   EXPECT_EQ(TextOf(pm, L"ulverin_creation_edit"), L"");
                   EXPECT_EQ(std::wstring(pm.FindControl(L"ulverin_labBigIcon")->GetBkImage()),
                             L"Ulverin/UlverinWnd/Big_Folder.png");
                   EXPECT_FALSE(pm.FindControl(L"ulverin_optHistiryVersions")->IsVisible());
               });
}

TEST_F(PropertiesTest, WindowLooksAsItsReferencesInBothLanguages)
{
    const struct
    {
        int language;
        const char* shot;
    } runs[] = {{1, "properties_en.png"}, {0, "properties_ch.png"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.shot);
        CloseHost();
        OpenWithFile(run.language);
        WithProperties(L"report.docx", [&](CPaintManagerUI&, HWND h) {
            const std::string shot =
                (fs::temp_directory_path() / ("cloudpanel_" + std::string(run.shot))).string();
            // Without a written picture there is nothing to compare. The assertion ends only this
            // script; WithWindow still closes the window and the loop goes on.
            ASSERT_TRUE(Offscreen::Screenshot(h, shot));
            frame_test::ExpectMatchesReference(shot, run.shot, "tests/cloudpanel/references");
            fs::remove(shot);
        });
    }
}

TEST_F(PropertiesTest, TheTitleInTheBlackSkinsTitleColourStandsOutFromItsBar)
{
    // The skin colour is global, so the old value is kept and put back at the end. The new one is
    // set before the host opens, so that the window is built with it.
    const DWORD before = GetControlSkinColor();
    SetControlSkinColor(0xFFFFFFFF);
    OpenWithFile();
    WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
        // Text in the colour of its bar would leave hardly any difference in brightness within the
        // title's area; more than 120 is required.
        EXPECT_GT(frame_test::BrightnessSpreadOf(h, pm.FindControl(L"ulverin_title")), 120);
    });
    SetControlSkinColor(before);
}

TEST_F(PropertiesTest, RowNamesTakeTheTopCaptionsOfTheCurrentLanguage)
{
    // English caption first, Chinese second. Some captions contain others: "Enterprise cloud disk"
    // begins "Enterprise cloud disk recycle bin", so replacing the shorter one first would give
    // "企业云盘 recycle bin".
    const std::map<int, std::pair<std::wstring, std::wstring>> captions = {
        {101, {L"Security cloud disk", L"安全云盘"}},
        {102, {L"Personal cloud disk", L"个人云盘"}},
        {103, {L"My cloud disk", L"我的云盘"}},
        {106, {L"Cloud disk recycle bin", L"云盘回收站"}},
        {107, {L"Enterprise cloud disk", L"企业云盘"}},
        {108, {L"Enterprise cloud disk recycle bin", L"企业云盘回收站"}},
    };
    // Each row is written in the other language than the one asked for, so every case calls for a
    // real replacement.
    const struct
    {
        int language;
        std::wstring row, shown;
    } cases[] = {
        {0, L"Security cloud disk\\a@b\\Personal cloud disk\\My cloud disk\\x.txt",
         L"安全云盘\\a@b\\个人云盘\\我的云盘\\x.txt"},
        {1, L"安全云盘\\a@b\\个人云盘\\我的云盘\\x.txt",
         L"Security cloud disk\\a@b\\Personal cloud disk\\My cloud disk\\x.txt"},
        // The enterprise recycle bin is replaced whole, not as two shorter captions.
        {0, L"Security cloud disk\\Enterprise cloud disk recycle bin\\y", L"安全云盘\\企业云盘回收站\\y"},
        {1, L"安全云盘\\企业云盘回收站\\y", L"Security cloud disk\\Enterprise cloud disk recycle bin\\y"},
        // Only the first occurrence of a caption.
        {1, L"我的云盘\\我的云盘", L"My cloud disk\\我的云盘"},
    };
    // The table is global to the program, so it is saved here and restored after the loop. The
    // loop uses EXPECT, which does not return, so the restoring line is always reached after a
    // mismatch.
    const auto saved = g_UlverinTextTable;
    for (const auto& c : cases) {
        // Loads the captions of the target language before the call: with language 0, entry 103
        // becomes "我的云盘".
        for (const auto& [id, texts] : captions)
            g_UlverinTextTable[id] = c.language == 0 ? texts.second : texts.first;
        EXPECT_EQ(LocalizedRowName(c.row, c.language), c.shown) << DuiToUtf8(c.row);
    }
    g_UlverinTextTable = saved;
}

TEST_F(PropertiesTest, HistoryIsAskedOnceAndTranslatedOnlyInEnglish)
{
    Json::Value events(Json::arrayValue);
    auto event = [&](const char* by, const char* source, const char* what) {
        Json::Value e(Json::objectValue);
        e["eventByName"] = by, e["eventIp"] = "10.0.0.7", e["eventSource"] = source, e["event"] = what;
        e["eventDate"] = Json::Int64(1700000000000LL);
        events.append(e);
    };
    // Source and action are translated independently, and words without a translation stay as they
    // are. In English "pc端" becomes "pc" while "归档" beside it remains, and "手机" remains while
    // "查看版本" becomes "View version". The bold name checks the escaping.
    event("ann", "网页端", "重命名");
    event("<b>bob</b>", "未知", "移动到");
    event("carol", "pc端", "归档");
    event("dave", "手机", "查看版本");
    const std::wstring when = FormatTime64(1700000000);
    const struct
    {
        int language;
        std::vector<std::vector<std::wstring>> rows;
    } runs[] = {
        {1,
         {{L"ann", L"10.0.0.7", L"Web page", L"Rename", when},
          {Escaped(L"<b>bob</b>"), L"10.0.0.7", L"Unknown", L"Move to", when},
          {L"carol", L"10.0.0.7", L"pc", L"归档", when},
          {L"dave", L"10.0.0.7", L"手机", L"View version", when}}},
        {0,
         {{L"ann", L"10.0.0.7", L"网页端", L"重命名", when},
          {Escaped(L"<b>bob</b>"), L"10.0.0.7", L"未知", L"移动到", when},
          {L"carol", L"10.0.0.7", L"pc端", L"归档", when},
          {L"dave", L"10.0.0.7", L"手机", L"查看版本", when}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.language);
        CloseHost();
        OpenWithFile(run.language);
        peer->ClearLog();
        peer->Script("/cnode/getHistory", 200, Answer(events));
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            // With the click after the loop, the log tab is chosen three times, yet the peer may
            // see only one request and the rows may appear only once.
            for (int i = 0; i < 2; ++i) {
                Click(pm, h, L"ulverin_optHistiryLogs");
                Click(pm, h, L"ulverin_optBasicInfo");
            }
            Click(pm, h, L"ulverin_optHistiryLogs");
            EXPECT_EQ(static_cast<CTabLayoutUI*>(pm.FindControl(L"ulverin_switch"))->GetCurSel(), 1);
            EXPECT_EQ(LogRows(pm), run.rows);
        });
        // Looked at after the window has closed, so a request made late by the window would be
        // counted too.
        const auto asked = peer->Requests("/cnode/getHistory");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].form.at("param"), fileId);
        EXPECT_EQ(asked[0].form.at("limit"), "20");
    }

    // A failing request leaves the log empty and is not repeated.
    ExpectFailureAsksOnce("/cnode/getHistory", L"ulverin_optHistiryLogs",
                          [](CPaintManagerUI& pm) { return LogRows(pm).size(); });
}

TEST_F(PropertiesTest, VersionRowsNameTheOperatorAndFollowTheDownloadRight)
{
    Json::Value versions(Json::arrayValue);
    auto version = [&](const char* op, int number) {
        Json::Value v(Json::objectValue);
        v["operator"] = op, v["version"] = number, v["logicSize"] = 2048;
        v["operatorDate"] = Json::Int64(1700000000000LL);
        versions.append(v);
    };
    version("", 3);
    version("bob@org.example", 2);
    version("x@y@z", 1);
    version("<i>eve</i>", 0);
    // Clearing the single bit 0x2 has to disable every download button and give it the explaining
    // tooltip; with the bit set the tooltip is empty.
    const struct
    {
        int rights;
        bool enabled;
        std::wstring tooltip;
    } runs[] = {{511, true, L""}, {511 & ~0x2, false, L"No download privileges"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.rights);
        CloseHost();
        OpenWithFile(1, run.rights);
        peer->ClearLog();
        peer->Script("/file/getFileVersion", 200, Answer(versions));
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            Click(pm, h, L"ulverin_optHistiryVersions");
            Click(pm, h, L"ulverin_optBasicInfo");
            Click(pm, h, L"ulverin_optHistiryVersions");
            const std::vector<VersionRow> want = {{L"ann", L"3", run.enabled, run.tooltip},
                                                  {L"bob", L"2", run.enabled, run.tooltip},
                                                  {L"x@y", L"1", run.enabled, run.tooltip},
                                                  {Escaped(L"<i>eve</i>"), L"0", run.enabled, run.tooltip}};
            EXPECT_EQ(VersionRows(pm), want);
            auto* list = static_cast<CListUI*>(pm.FindControl(L"ulverin_version_list"));
            // The row keeps the version's logicSize as text in its user data, apart from the
            // visible cells.
            EXPECT_EQ(std::wstring(list->GetItemAt(0)->GetUserData()), L"2048");
            EXPECT_EQ(list->GetItemAt(0)->GetFixedHeight(), 30);
            EXPECT_EQ(TextOf(pm, L"ulverin_operator_download"), L"Download");
        });
        const auto asked = peer->Requests("/file/getFileVersion");
        // The tab was chosen twice, so one request shows that the first answer was kept. The
        // assertion also guards the access to asked[0].
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].form.at("fileId"), fileId);
        EXPECT_EQ(asked[0].form.at("limit"), "10");
    }
}

TEST_F(PropertiesTest, EveryTabsTextsFitAndAreInTheLanguageInForce)
{
    Json::Value versions(Json::arrayValue);
    Json::Value v(Json::objectValue);
    v["operator"] = "bob@org.example", v["version"] = 2, v["logicSize"] = 2048;
    v["operatorDate"] = Json::Int64(1700000000000LL);
    versions.append(v);
    // Findings of all tabs and both languages are collected and reported together at the end, so
    // an early one does not hide the others.
    std::vector<look_test::Finding> found;
    for (int language : {1, 0}) {
        CloseHost();
        OpenWithFile(language);
        peer->Script("/file/getFileVersion", 200, Answer(versions));
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            for (const wchar_t* tab :
                 {L"ulverin_optBasicInfo", L"ulverin_optHistiryLogs", L"ulverin_optHistiryVersions"}) {
                Click(pm, h, tab);
                ::UpdateWindow(h);
                const std::string window =
                    std::string(language ? "English" : "Chinese") + ", properties, " + DuiToUtf8(tab);
                // The operator is a user's name; the location is the node's
                // whole path, longer than any box.
                for (const auto& f : look_test::WithoutKnown(
                         look_test::CheckWindow(pm, window, language, {{L"ulverin_operator_user"}}),
                         {{"", "ulverin_location_edit", "a long path scrolls in its edit"}}))
                    found.push_back(f);
            }
        });
    }
    for (const auto& f : found)
        ADD_FAILURE() << look_test::Describe(f);
}

TEST_F(PropertiesTest, VersionTabAsksAgainWhileAnAnswerTimedOut)
{
    OpenWithFile();
    Json::Value one(Json::arrayValue);
    // The scripted answer holds a single version 7, a number outside the peer's own 1 to 3, so its
    // row can be told apart from those of the later answer.
    one.append(Json::Value(Json::objectValue));
    one[0]["operator"] = "bob", one[0]["version"] = 7;
    // The request signs in again once on a time-out answer, so it takes two.
    peer->Script("/file/getFileVersion", 200, Answer(one, "1", "-1"), 2);
    WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
        Click(pm, h, L"ulverin_optHistiryVersions");
        // The row delivered with the timed-out answer is shown all the same.
        ASSERT_EQ(VersionRows(pm).size(), 1u);
        // The next selection asks again and adds the peer's three versions below.
        Click(pm, h, L"ulverin_optBasicInfo");
        Click(pm, h, L"ulverin_optHistiryVersions");
        const auto rows = VersionRows(pm);
        // One row from the timed-out answer plus three from the peer. The new rows are appended,
        // so version 7 stays on top.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].version, L"7");
        EXPECT_EQ(rows[1].version, L"3");
        // Complete now: no further request.
        Click(pm, h, L"ulverin_optBasicInfo");
        Click(pm, h, L"ulverin_optHistiryVersions");
        EXPECT_EQ(VersionRows(pm).size(), 4u);
    });
    // Two requests for the first selection, the original and the one after signing in again, and
    // one for the second. The third selection adds none.
    EXPECT_EQ(peer->Requests("/file/getFileVersion").size(), 3u);

    // A failing request adds nothing and counts as complete.
    ExpectFailureAsksOnce("/file/getFileVersion", L"ulverin_optHistiryVersions",
                          [](CPaintManagerUI& pm) { return VersionRows(pm).size(); });
}

TEST_F(PropertiesTest, VersionDownloadHandsTheHostOneLineOrQueuesItOffline)
{
    OpenWithFile();
    // The display path from its first "\" on, below the local-copy folder.
    const fs::path local = fs::path(DuiToUtf8(g_strAccountTempDir)) / DuiToUtf8(kAnn) /
                           DuiToUtf8(UlverinText(102)) / DuiToUtf8(UlverinText(103)) / "report.docx";
    // The download line has to carry the size as the panel's list displays it, so the text is
    // taken from the list's own cell.
    const std::wstring sizeText = [&] {
        const auto names = RowNames();
        return List().RowCell(static_cast<int>(std::find(names.begin(), names.end(), L"report.docx") - names.begin()),
                              L"Size", true);
    }();
    const struct
    {
        const char* name;
        bool online;
        int answer;
        bool folderInPlace;
        size_t lines, records;
        const char* aside; // where what was in the place is kept, or null when it stays
    } cases[] = {
        {"online, a read-only file in the place", true, 1, false, 1, 0, "report(1).docx"},
        {"online, a folder in the place", true, 1, true, 1, 0, "report.docx(1)/inner"},
        {"offline, refused", false, 2, false, 0, 0, nullptr},
        {"offline, queued", false, 1, false, 0, 1, "report(2).docx"},
    };
    // The order of the cases matters, because copies moved aside are left in the folder. The first
    // case gives "report(1).docx", with the number before the extension; a folder gets it after
    // the whole name, "report.docx(1)"; the last case finds (1) taken and gives "report(2).docx".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        boxes.clear();
        for (const OfflineOperationRecord& r : Queue())
            CSqliteCloudStorage::DeleteOfflineOperation(r);
        fs::create_directories(local.parent_path());
        // The case before may have left a file here or moved it away; remove_all copes with both.
        fs::remove_all(local);
        if (c.folderInPlace) {
            fs::create_directories(local / "inner");
        } else {
            // The temporary stream is closed at the end of this statement, so the text is written
            // before the file is made read-only.
            std::ofstream(local) << "old";
            fs::permissions(local, fs::perms::owner_read);
        }
        // The reply to the question that appears offline: 1 queues the download, 2 refuses it.
        // Online no box is expected, so the value has no effect there.
        answer = c.answer;
        OfflineForTheCase restore{*this};
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            Click(pm, h, L"ulverin_optHistiryVersions");
            // The connection is dropped only after the version list has been loaded; the request
            // needs it, and without rows there would be no button to click.
            SetConnectedStateForTesting(c.online ? 1 : 0);
            Click(pm, h, FirstDownloadButton(pm));
        });
        EXPECT_EQ(boxes.size(), c.online ? 0u : 1u);
        if (!c.online) {
            EXPECT_EQ(boxes[0], UlverinText(302) + L"|" + UlverinText(317));
        }
        ASSERT_EQ(downloads.size(), c.lines);
        if (c.aside)
            EXPECT_TRUE(fs::exists(local.parent_path() / c.aside));
        else
            EXPECT_TRUE(fs::is_regular_file(local));
        const std::vector<OfflineOperationRecord> queued = Queue();
        ASSERT_EQ(queued.size(), c.records);
        const std::wstring key = mybox + L"|" + DuiFromUtf8(fileId);
        const std::string url = peer->BaseUrl();
        if (c.lines) {
            const std::vector<std::wstring> f = Fields(downloads[0]);
            ASSERT_EQ(f.size(), 13u);
            const std::wstring port = DuiFromUtf8(url.substr(url.rfind(':') + 1));
            // The first row is the newest version, 3; no target folder.
            EXPECT_EQ(f, (std::vector<std::wstring>{kAnn, L"p", L"f-mybox", DuiFromUtf8(fileId),
                                                    L"report.docx", sizeText, L"http", L"127.0.0.1", port,
                                                    DuiFromUtf8(local.string()), DuiFromUtf8(fileId), L"",
                                                    L"3"}));
            // The old copy has been moved aside, and nothing new appears in its place because the
            // callback of this test merely records the line.
            EXPECT_FALSE(fs::exists(local)) << "the old copy stays";
        }
        if (c.records) {
            EXPECT_EQ(queued[0].m_nType, kOfflineDownload);
            EXPECT_EQ(queued[0].m_strId, DuiToUtf8(key));
            EXPECT_EQ(queued[0].m_strAccount, DuiToUtf8(kAnn));
            EXPECT_EQ(queued[0].m_strLocalPath, local.string());
            // A queued download uses general record fields for its own values: m_strRemark holds
            // the bare node id, m_strNewName the displayed size and m_strTargetParent the version
            // number.
            EXPECT_EQ(queued[0].m_strRemark, fileId);
            EXPECT_EQ(queued[0].m_strNewName, DuiToUtf8(sizeText));
            EXPECT_EQ(queued[0].m_strTargetParent, "3");
        }
    }
}

TEST_F(PropertiesTest, AnEarlierVersionIsDownloadedWithItsOwnContentThroughTheHost)
{
    // Added before OpenWithFile, which keeps existing nodes when fileId is set. The contents of
    // versions 3 and 2 differ, so fetching the wrong one would be noticed.
    folderId = peer->AddFolder("f-mybox", "Plans");
    fileId = peer->AddFile("f-mybox", "report.docx", 0, 3);
    const std::string current = "the third and current text of the report\n";
    const std::string second = "the second text, which the user wants back\n";
    peer->SetFileContent(fileId, current);
    peer->SetVersionContent(fileId, 2, second);
    OpenWithFile();
    // The program's own download slot and task centre, which ask the peer.
    HostTransfers transfers(peer->BaseUrl(), dir / "transfer.sqlite");
    ProgramDownloads program(transfers.center.get());
    const fs::path saved = dir / "saved" / "report-v2.docx";
    fs::create_directories(saved.parent_path());
    // The path is supplied beforehand, so that the download can ask for it without a user.
    program.AnswerSavePath(DuiFromUtf8(saved.string()));
    bool taken = false;
    // Has to come after OpenWithFile, which installs the recording callback that this one
    // replaces.
    Panel().SetDownloadFilesAsFun(
        [&](const std::vector<std::wstring>& lines) { return taken = ProgramDownloads::Download(lines); });
    peer->ClearLog();
    WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
        Click(pm, h, L"ulverin_optHistiryVersions");
        ASSERT_EQ(VersionRows(pm).size(), 3u);
        // Chosen by number, since the first row is the current version 3 and would fetch the other
        // text.
        Click(pm, h, DownloadButtonOf(pm, L"2"));
    });
    EXPECT_TRUE(taken);
    auto text = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The transfer may still be running after the window has closed. Waiting for the whole text,
    // not just for the file to exist, keeps a partly written file from ending the wait.
    EXPECT_TRUE(Pump([&] { return fs::exists(saved) && text(saved) == second; }, 30)) << text(saved);
    const auto asked = peer->Requests("/cnode/rangeDownload");
    ASSERT_FALSE(asked.empty());
    // The last of possibly several range requests is checked: each must be able to reach version 2
    // only through this field.
    EXPECT_EQ(asked.back().form.at("version"), "2");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PropertiesTest, RemarkIsSavedOnlineOrQueuedOfflineAndOkWhileEditingSaves)
{
    OpenWithFile();
    // The cases build on one another through the cached remark: "draft", then "final & <ok>", kept
    // through the refusal, then "queued", then "by ok", kept when the edit is dropped. Reordering
    // them changes the expected values.
    const struct
    {
        const char* name;
        bool online;
        const char* refusal; // a scripted answer of "/cnode/addRemark", or null
        std::wstring typed;
        const wchar_t* close; // the button that ends the window after the edit, or null
        size_t requests, records;
        std::string cached;
        bool failureShown;
    } cases[] = {
        {"unchanged", true, nullptr, L"draft", nullptr, 0, 0, "draft", false},
        {"online", true, nullptr, L"final & <ok>", nullptr, 1, 0, "final & <ok>", false},
        {"refused", true, "{\"status\":\"0\",\"message\":\"no\",\"timeout\":\"\"}", L"other", nullptr, 1, 0,
         "final & <ok>", true},
        {"offline", false, nullptr, L"queued", nullptr, 0, 1, "queued", false},
        {"OK while editing", true, nullptr, L"by ok", L"ulverin_okbtn", 1, 0, "by ok", false},
        {"Close while editing", true, nullptr, L"dropped", L"ulverin_cancelbtn", 0, 0, "by ok", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->ClearLog();
        boxes.clear();
        for (const OfflineOperationRecord& r : Queue())
            CSqliteCloudStorage::DeleteOfflineOperation(r);
        if (c.refusal)
            peer->Script("/cnode/addRemark", 200, c.refusal);
        OfflineForTheCase restore{*this};
        WithProperties(L"report.docx", [&](CPaintManagerUI& pm, HWND h) {
            // The same button starts and ends the edit: the first click unlocks the field and
            // changes the caption from text 166's counterpart 165 to 166, the second saves and
            // changes it back.
            Click(pm, h, L"ulverin_btnRemark");
            auto* edit = static_cast<CRichEditUI*>(pm.FindControl(L"ulverin_remark_edit"));
            EXPECT_FALSE(edit->IsReadOnly());
            EXPECT_EQ(TextOf(pm, L"ulverin_btnRemark"), UlverinText(166));
            edit->SetText(c.typed.c_str());
            // Switched after typing and before saving, so that it is the save itself that meets
            // the offline state.
            SetConnectedStateForTesting(c.online ? 1 : 0);
            if (c.close) {
                Click(pm, h, c.close);
                DuiPumpPending();
                // The window and its controls are gone here, so edit must not be used in this
                // branch. WithWindow sees the dead handle and posts no further WM_CLOSE.
                EXPECT_FALSE(::IsWindow(h));
            } else {
                Click(pm, h, L"ulverin_btnRemark");
                EXPECT_TRUE(edit->IsReadOnly());
                EXPECT_EQ(TextOf(pm, L"ulverin_btnRemark"), UlverinText(165));
                // The field keeps the typed text even when the peer refuses it, while the cache
                // checked below still holds the former remark.
                EXPECT_EQ(TextOf(pm, L"ulverin_remark_edit"), c.typed);
            }
        });
        const auto sent = peer->Requests("/cnode/addRemark");
        ASSERT_EQ(sent.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(sent[0].form.at("param"), fileId);
            EXPECT_EQ(sent[0].form.at("remark"), DuiToUtf8(c.typed));
        }
        const std::vector<OfflineOperationRecord> queued = Queue();
        ASSERT_EQ(queued.size(), c.records);
        if (c.records) {
            EXPECT_EQ(queued[0].m_nType, kOfflineRemark);
            EXPECT_EQ(queued[0].m_strAccount, DuiToUtf8(kAnn));
            // A queued remark is recorded under the bare node id, unlike a queued download, whose
            // m_strId is the whole access path.
            EXPECT_EQ(queued[0].m_strId, fileId);
            EXPECT_EQ(queued[0].m_strRemark, DuiToUtf8(c.typed));
        }
        // An offline edit reaches the cache at once, before it has been sent, whereas a refused
        // one leaves the cache unchanged.
        EXPECT_EQ(Cached(fileAccess).m_info.remark, c.cached);
        EXPECT_EQ(boxes, c.failureShown
                             ? std::vector<std::wstring>{UlverinText(302) + L"|" + UlverinText(332)}
                             : std::vector<std::wstring>{});
    }
    // The offline text never arrives, because its record is deleted before the connection returns,
    // so the peer ends with the last remark saved online.
    EXPECT_EQ(peer->NodeRemark(fileId), "by ok");
}

TEST_F(PropertiesTest, ClosingTheHostWithTheWindowOpenEndsTheWindowBeforeThePanel)
{
    OpenWithFile();
    // The host deletes itself when its window ends, so this test must not delete it. The handle is
    // copied now because the object cannot be asked for it later.
    host->deleteOnFinal = true;
    HWND hostWnd = host->GetHWND();
    bool hostAliveAfterCommand = false;
    ClickRow(L"report.docx");
    WithWindow(
        [&] {
            Panel().ShowProperties();
            // The panel is still there when the command returns.
            hostAliveAfterCommand = ::IsWindow(hostWnd) && Panel().List() != nullptr;
        },
        [&](CPaintManagerUI&, HWND h) {
            ::SendMessage(hostWnd, WM_CLOSE, 0, 0);
            // The close was sent, not posted, so the properties window has to be gone by the time
            // that call returns, still inside its own modal loop.
            EXPECT_FALSE(::IsWindow(h)) << "the properties window stays open";
        });
    EXPECT_TRUE(hostAliveAfterCommand);
    // The host's close is done once the command has returned.
    ASSERT_TRUE(Pump([&] { return !::IsWindow(hostWnd); }, 5));
    // The object has deleted itself; clearing the pointer keeps the fixture from using or deleting
    // it again.
    host = nullptr;
}
