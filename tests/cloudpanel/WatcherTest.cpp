// The panel's file watcher process, the replay of queued offline work once
// the network returns, and new documents, offscreen against the cloud peer.
// The program runs from its own folder, so the watcher copy beside it is
// this test's alone.
#include "CloudPanelHost.h"

#include "cloud/service/CloudRecords.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/view/controls/MenuWnd.h"
#include "common/StringConversion.h"
#include "platform/win/Sync.h"
#include "ProcessState.h"
#include "WaitUntil.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cloudpanel_test;

namespace {

// Every running watcher of this program's folder: its pid and folder argument.
std::vector<std::pair<pid_t, std::string>> WatcherProcesses()
{
    std::vector<std::pair<pid_t, std::string>> found;
    const std::string program = WideToUtf8(GetExeDirectory() + L"Corvane");
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) != program || ec)
            continue;
        const std::string all = test_wait::ReadProcFile((e.path() / "cmdline").string());
        std::vector<std::string> argv;
        std::stringstream split(all);
        for (std::string a; std::getline(split, a, '\0');)
            argv.push_back(a);
        // A zombie has no command line.
        if (argv.size() >= 2)
            found.emplace_back(std::atoi(e.path().filename().c_str()), argv[1]);
    }
    return found;
}

std::vector<std::string> Watchers()
{
    std::vector<std::string> folders;
    for (const auto& [pid, folder] : WatcherProcesses())
        folders.push_back(folder);
    return folders;
}

bool SigTermBlocked(pid_t pid)
{
    std::stringstream in(test_wait::ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// For a watcher started by hand, not by the panel: the event an earlier
// panel set as it went is cleared first.
void ClearWatcherExitEvent()
{
    HANDLE exitEvent = CreateEventW(nullptr, TRUE, FALSE, L"CorvaneExitEvent");
    ResetEvent(exitEvent);
    CloseHandle(exitEvent);
}

// In a forked child of this threaded process only exec is safe.
[[noreturn]] void ExecWatcher(const std::string& program, const std::string& folder)
{
    execl(program.c_str(), "Corvane", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

bool WaitFor(const std::function<bool()>& until, int seconds = 10)
{
    return test_wait::WaitUntil(
        until, std::chrono::seconds(seconds), [] { DuiPumpPending(); }, std::chrono::milliseconds(10));
}

class WatcherTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        g_strCorvaneFolder.clear();
        const char* bin = std::getenv("MAIL_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        program = WideToUtf8(GetExeDirectory() + L"Corvane");
        fs::copy_file(fs::path(bin) / "Corvane", program, fs::copy_options::overwrite_existing);
        fs::copy(fs::path(bin) / "Module", dir / "Module", fs::copy_options::recursive);
    }
    void TearDown() override
    {
        PanelTest::TearDown();
        KillCorvaneProcess();
        std::error_code ec;
        fs::remove(program, ec);
    }
    std::wstring AccountNode(const std::wstring& account) { return UlverinText(101) + L"\\" + account; }
    std::string Folder(const char* account) { return (dir / account).string(); }
    // A local folder as the panel lists it.
    // A local folder as the panel lists it, with one file, once its load is in.
    void ShowLocalFolder(const fs::path& folder)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "notes.txt") << "x";
        Panel().Navigate(6, folder.wstring(), folder.wstring());
        ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"notes.txt"}; }));
    }
    void ChooseNewFile(const std::wstring& type)
    {
        g_strNewFileTemplate = type;
        auto* name = new wchar_t[64];
        wcscpy(name, L"ulverin_MenuNewfileClick");
        ::PostMessage(host->GetHWND(), UM_ULVERIN_MENU_COMMAND, reinterpret_cast<WPARAM>(name), 0);
        DuiPumpPending();
    }
    static std::wstring MinuteText(time_t t)
    {
        tm local{};
        localtime_r(&t, &local);
        wchar_t text[32];
        swprintf(text, 32, L"%4d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min);
        return text;
    }
    std::string program;
};

} // namespace

TEST_F(WatcherTest, TheWatcherFollowsTheAccountAndEndsWithThePanelButNotTheNextRun)
{
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    RecordBoxes();
    ClickNode(AccountNode(kAnn));
    ASSERT_TRUE(WaitFor([&] { return Watchers() == std::vector<std::string>{Folder("ann")}; }));
    EXPECT_TRUE(fs::is_directory(Folder("ann")));

    // Another account: the first watcher ends, one runs on the new folder.
    ClickNode(AccountNode(kBob));
    ASSERT_TRUE(WaitFor([&] { return Watchers() == std::vector<std::string>{Folder("bob")}; }));
    EXPECT_TRUE(boxes.empty());

    // The panel goes: its event ends the watcher.
    host->Close();
    DuiPumpPending();
    delete host;
    host = nullptr;
    EXPECT_TRUE(WaitFor([&] { return Watchers().empty(); }));

    // The next panel's watcher keeps running although the event was set.
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    ClickNode(AccountNode(kAnn));
    ASSERT_TRUE(WaitFor([&] { return Watchers() == std::vector<std::string>{Folder("ann")}; }));
    // A watcher that took the old event would end within this while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Watchers(), std::vector<std::string>{Folder("ann")});
}

TEST_F(WatcherTest, AMissingProgramIsToldOnEverySwitchAndAStubbornWatcherIsLeftAlone)
{
    fs::remove(program);
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    RecordBoxes();
    ClickNode(AccountNode(kAnn));
    ClickNode(AccountNode(kBob));
    const std::wstring missing = UlverinText(302) + L"|" + UlverinText(301);
    EXPECT_EQ(missing, L"Prompt|Monitoring module file does not exist");
    EXPECT_EQ(boxes, (std::vector<std::wstring>{missing, missing}));
    EXPECT_TRUE(Watchers().empty());

    // A watcher that cannot be ended now (stopped, its SIGTERM waits) stays,
    // and no second one starts.
    const char* bin = std::getenv("MAIL_BIN_DIR");
    fs::copy_file(fs::path(bin) / "Corvane", program);
    const std::string old = (dir / "old").string();
    fs::create_directories(old);
    ClearWatcherExitEvent();
    const pid_t child = fork();
    if (child == 0)
        ExecWatcher(program, old);
    // Stopped once it waits for its end: SIGTERM then stays pending.
    ASSERT_TRUE(WaitFor([&] { return SigTermBlocked(child); }));
    kill(child, SIGSTOP);
    boxes.clear();
    ClickNode(AccountNode(kAnn));
    EXPECT_EQ(Watchers(), std::vector<std::string>{old});
    EXPECT_TRUE(boxes.empty());
    kill(child, SIGCONT);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WatcherTest, AWatcherEndsWhenTheProgramThatStartedItIsKilled)
{
    // A killed program sets no event; its watcher must not run on for ever.
    const std::string folder = (dir / "orphan").string();
    fs::create_directories(folder);
    ClearWatcherExitEvent();
    const pid_t starter = fork();
    if (starter == 0) {
        // Ends with this test whatever happens to it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (fork() == 0)
            ExecWatcher(program, folder);
        for (;;)
            pause();
    }
    // Killed only once the watcher runs its loop (its signals blocked), so
    // it knows its starter: a slow start must not make this a different case.
    ASSERT_TRUE(WaitFor([&] {
        const auto running = WatcherProcesses();
        return running.size() == 1 && running[0].second == folder && SigTermBlocked(running[0].first);
    }));
    kill(starter, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WaitFor([&] { return Watchers().empty(); }));
}

TEST_F(WatcherTest, QueuedWorkGoesOutOnceWhenTheNetworkReturns)
{
    const std::string renamed = peer->AddFolder("f-mybox", "old name");
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    Panel().StartOfflineReplay();
    CThreadOfflineOperate* worker = Panel().OfflineReplay();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(WaitFor([&] { return worker->PassCount() == 1 && !worker->IsBusy(); }));
    // A new account list keeps the one worker.
    host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    EXPECT_EQ(Panel().OfflineReplay(), worker);
    std::vector<std::wstring> uploads, downloads, opens;
    Panel().SetUploadFilesFun([&](const IUlverinCallBackFun::TextList& files) {
        uploads.insert(uploads.end(), files.begin(), files.end());
        return true;
    });
    // The host's transfer puts the fetched file at the line's place, over
    // whatever is there.
    auto fetch = [](const std::wstring& line) {
        const std::wstring local = Fields(line)[9];
        std::ofstream(WideToUtf8(local)) << "fetched";
    };
    Panel().SetDownloadFilesAsFun([&](const IUlverinCallBackFun::TextList& lines) {
        downloads.insert(downloads.end(), lines.begin(), lines.end());
        for (const std::wstring& line : lines)
            fetch(line);
        return true;
    });
    Panel().SetDownloadFilesToFun([&](const std::wstring& line) {
        opens.push_back(line);
        fetch(line);
        return true;
    });

    SetConnectedStateForTesting(0);
    ASSERT_TRUE(WaitFor([&] { return g_nLoginStartCount == 0; }));
    const std::string ann = WideToUtf8(kAnn);
    const std::string box = ann + "|p|f-mybox";
    auto queue = [](int type, const std::string& account, const std::string& id, const std::string& name,
                    const std::string& target, const std::string& local) {
        OfflineOperationRecord r;
        r.m_nType = type;
        r.m_strAccount = account;
        r.m_strId = id;
        r.m_strNewName = name;
        r.m_strTargetParent = target;
        r.m_strLocalPath = local;
        ASSERT_TRUE(CSqliteCloudStorage::SaveOfflineOperation(r));
    };
    queue(kOfflineUpload, ann, "/home/u/report.txt", "", box, "/home/u/report.txt");
    // What the user put at the queued copies' places meanwhile is kept.
    ASSERT_FALSE(g_strAccountTempDir.empty());
    const fs::path places = fs::path(WideToUtf8(g_strAccountTempDir)) / "dl";
    fs::create_directories(places / "open.txt");
    std::ofstream(places / "open.txt" / "notes") << "the user's notes";
    std::ofstream(places / "report.txt") << "the user's report";
    queue(kOfflineDownload, ann, box + "|d-7", "2048", "", (places / "report.txt").string());
    queue(kOfflineDownloadOpen, ann, box + "|d-8", "10", "", (places / "open.txt").string());
    queue(kOfflineRename, ann, renamed, "new name", "", "");
    const unsigned passes = worker->PassCount();
    peer->ClearLog();

    SetConnectedStateForTesting(1);
    // Starts while the first pass is due come to one pass.
    Panel().StartOfflineReplay();
    Panel().StartOfflineReplay();
    ASSERT_TRUE(WaitFor([&] { return worker->PassCount() > passes && !worker->IsBusy(); }, 20));
    ASSERT_TRUE(WaitFor([&] { return g_nLoginStartCount > 0 || LoginsDone(); }, 20));
    // A second pass, which must not come, would start within this while.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DuiPumpPending();
    EXPECT_EQ(Panel().OfflineReplay(), worker);

    EXPECT_EQ(uploads,
              (std::vector<std::wstring>{std::wstring(L"/home/u/report.txt\n") + kAnn + L"|p|f-mybox"}));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_NE(downloads[0].find(L"|d-7|report.txt|2048|"), std::wstring::npos) << WideToUtf8(downloads[0]);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].find(L"|d-8|open.txt|10|"), std::wstring::npos) << WideToUtf8(opens[0]);
    EXPECT_EQ(Text(places / "report.txt"), "fetched");
    EXPECT_EQ(Text(places / "report(1).txt"), "the user's report");
    EXPECT_EQ(Text(places / "open.txt"), "fetched");
    EXPECT_EQ(Text(places / "open.txt(1)" / "notes"), "the user's notes");
    // Only requests of a valid session count: one refused for want of a
    // session is sent again after the sign-in.
    std::vector<CloudPeer::Request> renames;
    for (const auto& r : peer->Requests("/cnode/rename"))
        if (!r.account.empty())
            renames.push_back(r);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_NE((renames[0].body + renames[0].query).find(renamed), std::string::npos);
    std::vector<OfflineOperationRecord> left;
    CSqliteCloudStorage::SelectOfflineOperations(left);
    EXPECT_TRUE(left.empty()) << left.size() << " left, first of type "
                              << (left.empty() ? 0 : left[0].m_nType);
}

TEST_F(WatcherTest, NewDocumentsAreCopiedFromTheTemplateShownAndRenamed)
{
    OpenMyBox({});
    // The new-file menu offers the types that have a template.
    ClickControl(L"ulverin_btnNewFile");
    EXPECT_EQ(Panel().m_lastMenu.names, (std::vector<std::wstring>{L".docx", L".xlsx", L".pptx", L".txt"}));
    // The office templates are packages that begin with their content types.
    for (const char* type : {"docx", "xlsx", "pptx"}) {
        std::ifstream in(dir / "Module" / (std::string(type) + "." + type), std::ios::binary);
        std::string head(30 + 19, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head.substr(0, 4), std::string("PK\3\4", 4)) << type;
        EXPECT_EQ(head.substr(30), "[Content_Types].xml") << type;
    }
    // Cloud folders take no new document.
    ChooseNewFile(L".xlsx");
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"Prompt|Cloud disk does not support the new file for the time being"}));
    EXPECT_FALSE(fs::exists(dir / "ann"));

    const fs::path local = dir / "local";
    ShowLocalFolder(local);
    ASSERT_TRUE(host->Find(L"ulverin_btnNewFile")->IsVisible());
    const std::ifstream templ(dir / "Module" / "xlsx.xlsx", std::ios::binary);
    std::stringstream expected;
    expected << templ.rdbuf();
    ASSERT_GT(expected.str().size(), 0u);
    struct Case
    {
        std::wstring name;
        int rows;
    };
    for (const Case& c : {Case{L"New document.xlsx", 2}, Case{L"New document(1).xlsx", 3}}) {
        const time_t before = time(nullptr);
        ChooseNewFile(L".xlsx");
        const time_t after = time(nullptr);
        const fs::path made = local / WideToUtf8(c.name);
        ASSERT_TRUE(fs::is_regular_file(made)) << made;
        std::ifstream in(made, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), expected.str());
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_GE(st.st_mtime, before - 1);
        ASSERT_EQ(List().GetCount(), c.rows);
        const int row = c.rows - 1;
        EXPECT_EQ(List().RowUserData(row), c.name);
        EXPECT_EQ(List().RowCell(row, L"Name"), c.name);
        EXPECT_EQ(List().RowCell(row, L"Size"), L"0KB");
        const std::wstring when = List().RowCell(row, L"LastWriteTime");
        EXPECT_TRUE(when == MinuteText(before) || when == MinuteText(after)) << WideToUtf8(when);
        // The rename starts with the name before the extension chosen.
        auto* edit = dynamic_cast<CEditUI*>(host->Find(L"ulverin_rename"));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->IsVisible());
        EXPECT_EQ(edit->GetText().GetData(), c.name);
        EXPECT_EQ(host->PM().GetFocus(), edit);
        if (c.rows == 2)
            Panel().ResponseDefaultKeyEvent(VK_ESCAPE);
        DuiPumpPending();
    }
    // The typed name renames the file in its folder.
    TypeAndEnd(L"Budget.xlsx");
    EXPECT_TRUE(fs::is_regular_file(local / "Budget.xlsx"));
    EXPECT_FALSE(fs::exists(local / "New document(1).xlsx"));
    EXPECT_EQ(List().RowCell(2, L"Name"), L"Budget.xlsx");
    EXPECT_TRUE(fs::exists(local / "New document.xlsx"));
}
