// The panel's cut, copy and paste against a desktop file manager's
// clipboard, played by xclip under X: our lists carry the copy-or-cut mark,
// and a marked list from another client is moved once or copied. Files
// dragged in from another X client (a second process of ours) are copied.
#include "FileBoxHost.h"
#include "FileBoxTexts.h"

#include "toolkit/XClient.h"

#include <signal.h>
#include <sys/wait.h>

#include <sstream>

using namespace filebox_test;
using namespace toolkit_test;

namespace {

// Drives the panel inside a real host window while separate X processes play the other side of the
// clipboard or of a drag. The suite mounts one scratch volume, and a test picks an account on it,
// opens that account's personal folder and waits for the listing to end. Pasting and dropping run
// while messages are pumped, so results are awaited with PumpUntilTrue and then checked on disk.
// The fixture keeps the process ids of the helpers, and TearDown ends those still running before
// the host window is closed.
class FileBoxClipboardX : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        s_drive = ScratchVolume::Mount();
        OverrideProgramFolder(BinDir() + "/");
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(BinDir() + "/skin/").c_str());
    }
    static void TearDownTestSuite() { ScratchVolume::Unmount(); }
    void SetUp() override
    {
        // Mount() gives back an empty string when the volume cannot be had, so the tests are
        // skipped here instead of failing later on missing folders.
        if (s_drive.empty())
            GTEST_SKIP() << "FUSE mounts are impossible here";
        ShowHost(host);
        if (HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        // A process id of 0 or -1 would make kill() signal a whole group of processes, so a peer
        // that was not started is left out.
        if (peer > 0) {
            kill(peer, SIGTERM);
            WaitXClient(peer, 5);
        }
        unlink(peerOut.c_str());
        StopOffer();
        // TearDown also runs after a skipped SetUp, when the host window was not created.
        if (host.GetHWND())
            host.Close();
        DuiPumpPending();
    }
    // xclip owns the clipboard with data for target (a list whose first
    // path is first) until it loses it.
    void Offer(const char* target, const std::string& data, const fs::path& first)
    {
        // The fixture has room for one xclip process and one data file, so an earlier offer is
        // ended before its fields are overwritten.
        StopOffer();
        offerPath = TempPath("offer");
        std::ofstream(offerPath, std::ios::binary) << data;
        // With -quiet xclip stays in the foreground, so this process id is the one that owns the
        // clipboard and can be signalled and waited for.
        xclip = StartXClient("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i", offerPath});
        ASSERT_GT(xclip, 0);
        // xclip takes the clipboard some time after it starts; a paste sent before that could
        // still see the previous owner's list.
        ASSERT_TRUE(PumpUntilTrue([&] {
            std::vector<std::wstring> files;
            return DuiGetClipboardFiles(files) && files.front() == DuiFromUtf8(first.string());
        }));
    }
    void StopOffer()
    {
        if (xclip > 0) {
            kill(xclip, SIGTERM);
            int status = 0;
            waitpid(xclip, &status, 0);
            // Cleared once the process is reaped, so a second call, such as the one in TearDown,
            // does not signal an id that may since belong to another process.
            xclip = 0;
        }
        if (!offerPath.empty())
            unlink(offerPath.c_str());
    }
    std::string Read(const char* target)
    {
        std::string out;
        EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", target}, "", &out), 0) << target;
        return out;
    }

    void OpenPersonalFolder(const fs::path& personal)
    {
        // Counted before the click, so that WaitListed looks just at listings that end afterwards
        // and not at an older one with the same key.
        const size_t before = host.listed.size();
        CControlUI* node = host.TreeRow(L"Duva ziz\\Security folder");
        ASSERT_NE(node, nullptr);
        host.PM().SendNotify(node, L"itemclick", 0, 0, false);
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
    }

    static inline std::string s_drive;
    CHostWnd host{1};
    pid_t peer = 0;
    std::string peerOut = TempPath("drag-peer-out");
    pid_t xclip = 0;
    std::string offerPath;
};

TEST_F(FileBoxClipboardX, OurCutAndCopyCarryTheMarkAndAMarkedListIsMovedOnceOrCopied)
{
    const fs::path personal = fs::path(s_drive) / "u9" / "PersonalFolder";
    const fs::path outside = MakeTempDir("clipx"); // another file system than the volume
    WriteFile(personal / "mine.txt", "M");
    WriteFile(outside / "moved.txt", "cut");
    WriteFile(outside / "copied one.txt", "copy");
    host.panel->SetAccountName(L"u9", DuiFromUtf8(s_drive).c_str());
    ASSERT_TRUE(host.WaitListed(L"SafeTamsick", 0));
    size_t before = host.listed.size();
    CControlUI* node = host.TreeRow(L"Duva ziz\\Security folder");
    ASSERT_NE(node, nullptr);
    host.PM().SendNotify(node, L"itemclick", 0, 0, false);
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
    // The folder holds mine.txt alone, so row 0 below is that file.
    ASSERT_EQ(host.List()->GetCount(), 1);
    host.List()->BringRowIntoView(0)->Select(true);

    const std::string mine = "file://" + (personal / "mine.txt").string();
    host.panel->OnCtrlKey('X');
    // The mark is the first line, followed by the file's URI with no line end after it. The plain
    // URI list beside it has no mark and ends its line with CR LF.
    EXPECT_EQ(Read("x-special/gnome-copied-files"), "cut\n" + mine);
    EXPECT_EQ(Read("text/uri-list"), mine + "\r\n");
    host.panel->RunToolbarCommand(L"Copy");
    EXPECT_EQ(Read("x-special/gnome-copied-files"), "copy\n" + mine);

    // A file manager's cut: moved across file systems, and the clipboard given up.
    Offer("x-special/gnome-copied-files", "cut\nfile://" + (outside / "moved.txt").string(), outside / "moved.txt");
    host.panel->OnCtrlKey('V');
    ASSERT_TRUE(PumpUntilTrue([&] { return fs::exists(personal / "moved.txt"); }, 20));
    // Needs its own wait: across file systems a move is a copy followed by a delete, so for a
    // moment both files exist.
    ASSERT_TRUE(PumpUntilTrue([&] { return !fs::exists(outside / "moved.txt"); }, 20));
    EXPECT_EQ(ReadFile(personal / "moved.txt"), "cut");
    // xclip exits by itself when another client takes the selection, so exit code 0 without a
    // signal shows that the paste took the clipboard over.
    EXPECT_EQ(WaitXClient(xclip, 10), 0) << "the cut's owner lost the clipboard";
    // WaitXClient has already waited for the process; StopOffer must not signal it again.
    xclip = 0;
    std::vector<std::wstring> files;
    // With the list gone, a second paste cannot try to move a file that has already left its
    // place.
    EXPECT_FALSE(DuiGetClipboardFiles(files));

    // A plain file list is a copy.
    Offer("text/uri-list", "file://" + (outside / "copied%20one.txt").string() + "\r\n", outside / "copied one.txt");
    host.panel->OnCtrlKey('V');
    ASSERT_TRUE(PumpUntilTrue([&] { return fs::exists(personal / "copied one.txt"); }, 20));
    EXPECT_TRUE(fs::exists(outside / "copied one.txt"));
    // Starts as true so that the check below passes just when the call has written false for a
    // list without a mark.
    bool cut = true;
    EXPECT_TRUE(DuiGetClipboardFiles(files, &cut));
    EXPECT_FALSE(cut);
    fs::remove_all(outside);
}

TEST_F(FileBoxClipboardX, FilesDraggedInFromAnotherClientAreCopiedIntoTheFolderShown)
{
    // The path of the helper program comes from the environment; without it the test fails and is
    // not skipped.
    const char* peerProgram = std::getenv("DRAG_PEER");
    ASSERT_NE(peerProgram, nullptr);
    const fs::path personal = fs::path(s_drive) / "u10" / "PersonalFolder";
    const fs::path outside = MakeTempDir("dragx");
    WriteFile(outside / "dropped one.txt", "one");
    WriteFile(outside / "tree" / "inner.txt", "inner");
    host.panel->SetAccountName(L"u10", DuiFromUtf8(s_drive).c_str());
    ASSERT_TRUE(host.WaitListed(L"SafeTamsick", 0));
    OpenPersonalFolder(personal);

    // The peer's window beside the host (1000 x 600 at the origin).
    peer = StartXClient(peerProgram,
                        {"source", "1150", "150", (outside / "dropped one.txt").string(), (outside / "tree").string()},
                        "", peerOut);
    ASSERT_GT(peer, 0);
    // Reads the whole output file again at each call, because the peer goes on writing to it while
    // the test waits.
    auto peerSaid = [&] {
        std::ifstream in(peerOut);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // rfind with position 0 tests that the output starts with the word; an empty or missing file
    // gives false and the wait goes on.
    ASSERT_TRUE(PumpUntilTrue([&] { return peerSaid().rfind("ready\n", 0) == 0; }));
    // The condition is never true, so this pumps messages for the full second and its result is
    // ignored.
    PumpUntilTrue([] { return false; }, 1); // the peer's window mapped

    UpdateWindow(host.GetHWND());
    const RECT list = host.List()->GetPos();
    // The middle of the list in client coordinates, turned into screen coordinates because the
    // drag starts in another client's window.
    POINT to{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
    ::ClientToScreen(host.GetHWND(), &to);
    // A screen point 120 right of and 80 below the peer's origin at 1150, 150, and beyond the
    // host's right edge at 1000.
    const POINT from{1270, 230};
    ASSERT_TRUE(DragPointer(from, to, [&] { return peerSaid().find("accepted\n") != std::string::npos; }));

    // The tree was handed to the peer after the single file, so its inner file is the later one to
    // wait for.
    ASSERT_TRUE(PumpUntilTrue([&] { return fs::exists(personal / "tree" / "inner.txt"); }, 30));
    EXPECT_EQ(ReadFile(personal / "dropped one.txt"), "one");
    EXPECT_EQ(ReadFile(personal / "tree" / "inner.txt"), "inner");
    EXPECT_TRUE(fs::exists(outside / "dropped one.txt")) << "a drop copies";
    // The folder was empty before: one file and one sub-folder make two rows, and inner.txt does
    // not count. The new listing arrives later than the files, hence the wait.
    EXPECT_TRUE(PumpUntilTrue([&] { return host.List()->GetCount() == 2; }, 20)) << "the folder is listed again";
    fs::remove_all(outside);
}

} // namespace
