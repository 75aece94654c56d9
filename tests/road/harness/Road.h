// User roads: the built program driven from outside as a person drives it.
// A road installs a read-only copy of the program folder with a fresh HOME
// and XDG folders, starts its own Dovecot and SMTP (tests/servers/start) and
// the security-center peer, runs the program on the road's own X display
// (tests/with-display) under openbox, types and clicks only through xdotool, and
// checks only what a user or a server can see: screenshots, window titles,
// the texts the windows paint, the servers' Maildirs, files, /proc/mounts.
//
// Where a control is comes from the program's read-only control query
// (platform/dui/RoadQuery.cpp, in builds with tests only): the toolkit draws
// its controls itself, so X knows only top-level windows. Reference pictures
// would break at every change of a skin or a font; a query by control name
// holds as long as the layouts keep their names, and those names are fixed.
//
// Everything a road starts is stopped when the road ends, however it ends: a
// watchdog process waits for the road's process and then runs the road's
// cleanup list (program group, window manager, servers, mounts), so a road
// killed by its time limit leaves nothing behind either.
#pragma once

#include "mailview/panel/BulkMails.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "shell/program/ProgramRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace toolkit_test {
class PointerClicks;
}

namespace road {

namespace fs = std::filesystem;

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
    bool Empty() const { return w <= 0 || h <= 0; }
    bool Contains(const Box& b) const
    {
        return b.x >= x && b.y >= y && b.x + b.w <= x + w && b.y + b.h <= y + h;
    }
};

struct Control
{
    int depth = 0;
    bool shown = false, enabled = false;
    Box box;
    std::string name, cls, text; // text: the control's own, markup left out
};

struct Painted
{
    Box box;
    std::string text; // markup left out
    std::string raw;  // as drawn, pictures named ("<i EmailWnd/listheaderurgent.png>")
};

struct Window
{
    pid_t pid = 0;
    bool shown = false;
    Box box;
    std::string title, cls;
    std::vector<Control> controls;
    std::vector<Painted> painted;

    // The first shown control of this name with a place on the screen.
    const Control* Find(const std::string& name) const;
    // Every text the window shows, one a line, top to bottom.
    std::string Text() const;
    bool Shows(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

// Chinese script in a UTF-8 text (the CJK blocks' lead bytes E3-E9).
bool HasChinese(const std::string& s);

// A DuiLib markup text as the user reads it ("<x 4><i a.png> Inbox" -> "Inbox").
std::string PlainText(const std::string& markup);

// How fast the user types: a person, and the fast typist of the compose faults.
enum class Speed
{
    Person,
    Fast
};

// One mail file of a Maildir folder.
struct StoredMail
{
    std::string path, flags, text;
    bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
    // The text with quoted-printable soft breaks and escapes undone, as a
    // reader sees the words.
    std::string Readable() const;
    bool Reads(const std::string& s) const { return Readable().find(s) != std::string::npos; }
    // The value of a header field ("Subject"), unfolded.
    std::string Header(const std::string& name) const;
};

// A mail account of a road user on the road's servers.
struct MailAccount
{
    std::string user; // "vera": vera@example.test
    bool imap = true;
    bool tls = false; // the implicit-TLS ports, by the name "localhost"
    std::string cloud; // the address of its cloud-disk service, none when empty
    int port = 0;      // the receiving server's port, when not the server's own (a relay in front)
};

struct RoadOptions
{
    int seconds = 150;     // the road's whole time; past it the road ends and is cleaned up
    bool tray = false;     // a tray (trayer) at the top left of the screen
    bool signedIn = false; // an installation whose center account exists and is remembered
    bool keyring = false;  // a desktop secret store (a private session bus with an unlocked keyring)
};

class Road : public testing::Test
{
public:
    // The road's name: the test's name (its screenshots' folder and its
    // known-faults key).
    std::string Name() const { return m_name; }

protected:
    void SetUp() override;
    void TearDown() override;
    virtual RoadOptions Options() const { return {}; }

    // ---- the world ----
    std::string Env(const std::string& key) const;
    std::string Address(const std::string& user) const { return user + "@example.test"; }
    std::string Password(const std::string& user) const { return user + Env("MAIL_PASSWORD_SUFFIX"); }
    SecurityCenterPeer& Center() { return *m_center; }
    program_test::Profile& Install() { return *m_profile; }
    // A mail placed straight into a user's Maildir folder ("" is the inbox),
    // as a server delivers it; its file name.
    std::string Deliver(const std::string& user, const std::string& raw, const std::string& folder = "");
    std::vector<StoredMail> Maildir(const std::string& user, const std::string& folder = "") const;
    // The folders a user's account on a real server already has (Sent,
    // Trash, Drafts, Junk): a fresh test user has only the inbox.
    void MakeStandardFolders(const std::string& user);
    std::vector<std::string> MaildirFolders(const std::string& user) const;
    // Mounted volumes of the installation.
    std::vector<std::string> Mounts() const { return m_profile->Mounts(); }

    // An installation that was used before: the security center knows the
    // user and lists these mail accounts for it, the program remembers it
    // (AutoLogin) and holds the accounts; the start-up sign-in asks only
    // for the password. language: 1 English, 0 Chinese.
    void PrepareSignedIn(const std::vector<MailAccount>& accounts, int language = 1);
    // Starts the program and types the password into its sign-in window;
    // false when the main window does not come.
    bool StartAndSignIn();
    // Its two halves once the sign-in window shows: the password typed and
    // Return pressed; then the wait until the main window shows the user
    // signed in.
    bool AnswerSignIn();
    bool WaitSignedIn();
    // Mails the installation already holds in a folder of a user's account
    // ("INBOX" the inbox), as after years of use: written into its database
    // in one transaction, their bodies held. After PrepareSignedIn.
    void StoreMails(const std::string& user, const std::string& folder, int n,
                    const std::function<mailview_test::BulkMail(int)>& mail);
    const std::string& CenterUser() const { return m_centerUser; }
    const std::string& CenterPassword() const { return m_centerPassword; }

    // ---- the program ----
    // Starts it as a user does (from the installed folder); false when it
    // could not start.
    bool StartProgram();
    // Starts another program as the program is started (the installation's
    // environment, a process group of its own, its output in the road's
    // folder); its pid, or 0. Whatever is left of it goes with the road.
    pid_t StartBeside(const std::string& program);
    bool ProgramRunning();
    // Waits for its end; its exit code, or -1 when it did not end within ms.
    int WaitProgramEnd(int ms);
    void SignalProgram(int sig);
    pid_t ProgramPid() const { return m_program; }

    // ---- what the user sees ----
    std::vector<Window> Windows() const;
    // The first shown window of the program whose title is this.
    std::optional<Window> FindWindow(const std::string& title) const;
    std::optional<Window> WaitWindow(const std::string& title, int ms = 20000);
    bool WaitWindowGone(const std::string& title, int ms = 20000);
    // A shown window that was not among `before` (by class and title).
    std::optional<Window> WaitNewWindow(const std::vector<Window>& before, int ms = 20000);
    // A shown control of a shown window, once it is there.
    std::optional<Control> WaitControl(const std::string& title, const std::string& name, int ms = 20000);
    // Waits until a window shows the text (its own controls' texts and what it paints).
    bool WaitText(const std::string& title, const std::string& text, int ms = 20000);
    // The whole screen as a PNG in the road's folder; its path.
    std::string Shot(const std::string& name);
    // True when a region of the screen is one colour (nothing drawn there).
    bool RegionIsPlain(const Box& region) const;
    // The shot of a window whose web view shows a mail: its page paints
    // apart from the window, and later than a copy can read it (on a busy
    // machine a good part of a second), so the shot waits until the view's
    // place shows dark text (a mail's subject; the empty page's "no mail"
    // is grey). False when no text shows there within ms; the shot is taken
    // either way.
    bool ShotOfPage(const std::string& name, const std::string& title, int ms = 10000);
    // A tray owns the screen's tray selection: icons asked for now dock.
    bool TrayTakesIcons() const;
    // The text of a web view as the user copies it: click, Ctrl+A, Ctrl+C;
    // waits until the copy holds `marker`.
    std::string CopyText(int x, int y, const std::string& marker, int ms = 8000);
    // What the window manager is told of the shown window titled title: the
    // title of the window it stays above (empty when none) and whether it
    // asks for no taskbar entry; nothing when X has no such window.
    struct WindowHints
    {
        std::string ownerTitle;
        bool skipTaskbar = false;
    };
    std::optional<WindowHints> Hints(const std::string& title) const;
    // The title of the window X has focused.
    std::string ActiveWindowTitle() const;
    // The title of the window X shows at a screen point.
    std::string WindowNameAt(int x, int y) const;
    // For a failure's message: the focused window, whether the program
    // answers its control query and the windows it shows, and where its
    // process waits.
    std::string ProgramState() const;

    // ---- the user's hands ----
    void MoveTo(int x, int y);
    void ClickAt(int x, int y, int button = 1);
    void DoubleClickAt(int x, int y);
    // Clicks the middle of a control once it is shown and X shows its window
    // there (the program lists a window as shown before X has mapped or
    // raised it); false when it is not.
    bool Click(const std::string& title, const std::string& control, int ms = 20000);
    // Waits until X shows the window of this title at the control's middle;
    // the control's place then, or nothing.
    std::optional<Box> WaitShownAt(const std::string& title, const std::string& control, int ms);
    // Clicks the first painted text that holds `text` in a window.
    bool ClickText(const std::string& title, const std::string& text, int ms = 20000, int button = 1);
    void Type(const std::string& text, Speed speed = Speed::Person);
    void Key(const std::string& keys);
    // Types, then clicks a control at once (a person clicking Send as the
    // last word ends): no query lies between the last key and the click.
    bool TypeThenClick(const std::string& text, Speed speed, const std::string& title,
                       const std::string& control);
    // Clicks an edit, selects what it holds and types over it.
    bool Fill(const std::string& title, const std::string& control, const std::string& text,
              Speed speed = Speed::Person);

    // ---- what users do often ----
    // The main window's menu (≡) and one of its items, by name ("menu_Quit").
    bool MenuItem(const std::string& item);
    // An item of any open pop-up menu (submenus are menus of their own).
    bool ClickMenuEntry(const std::string& item, int ms = 10000);
    // The shown message box: its text, or empty when none comes.
    std::string WaitPrompt(int ms = 20000);
    // The shown message box, if any.
    std::optional<Window> PromptWindow() const;
    // Waits for the message box (20 s), then answers it with one of its
    // buttons ("btnOk", "btnCancel"); false when it lacks the button.
    bool AnswerPrompt(const std::string& button);
    // Clicks a control of window `opener` that opens the toolkit's file
    // dialog, types the file's path into the dialog's location field (Ctrl+L)
    // and opens it; true once the dialog has given the focus back.
    bool OpenThroughFileDialog(const std::string& opener, const std::string& control, const std::string& path);
    // Picks an entry of an open drop-down list by its text.
    bool ChooseInPopup(const std::string& text);
    // Clicks the first shown control `pick` takes in a pop-up of class `cls`
    // once X shows the pop-up there.
    bool ClickInPopup(const std::string& cls, const std::function<bool(const Control&)>& pick, int ms = 20000);
    // "Email management", "Add email", the manual server setup typed in and
    // Next; true once the manager lists the account.
    bool AddAccountThroughWindows(const MailAccount& account);
    // The mailbox tree's row that shows this text (the first of them).
    bool ClickTreeRow(const std::string& text, int button = 1);
    // The painted texts of the mail list of the main window.
    std::vector<std::string> MailListTexts();
    // The same with their places, top to bottom.
    std::vector<Painted> MailListPainted();
    bool WaitMailListShows(const std::string& text, int ms = 30000);
    // The place of a mail list row's cell: the row that shows `subject`, the
    // cell drawn with a picture whose name holds `picture` (or its subject).
    std::optional<Box> MailListCell(const std::string& subject, const std::string& picture = "");

    // ---- waiting and checking ----
    // Polls until pred holds or ms pass; never a fixed sleep.
    static bool WaitFor(const std::function<bool()>& pred, int ms = 20000);
    // Runs a program (no shell) to its end, its output appended to log; its exit code.
    static int Run(std::vector<std::string> args, const std::string& log);
    // A step of the road: fails the road unless the step is in
    // known-faults.txt, where a step that passes fails the road instead (the
    // fault was mended: its line goes). Returns ok.
    bool Step(const std::string& step, bool ok, const std::string& detail = "");

private:
    pid_t Spawn(std::string program, const std::string& logStem);
    void Register(const std::string& cleanupLine);
    double Elapsed() const;
    void Cleanup();
    void LoadKnownFaults();

    std::string m_centerUser = "roaduser1", m_centerPassword = "Rightpw12";
    std::string m_name, m_dir, m_scratch, m_cleanupFile, m_envFile, m_queryDir;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<SecurityCenterPeer> m_center;
    std::unique_ptr<program_test::Profile> m_profile;
    pid_t m_program = 0, m_wm = 0, m_tray = 0, m_watchdog = 0;
    // The keyring and its session bus; daemons, so not this process's children.
    pid_t m_keyring = 0, m_bus = 0;
    int m_shots = 0;
    bool m_passwordRemembered = false; // in the road's keyring by the last sign-in
    std::chrono::steady_clock::time_point m_start;
    std::map<std::string, std::string> m_known; // road/step -> issue and fault
    std::set<std::string> m_reached;
    // Once the display is open (shared: its header brings X's macros).
    std::shared_ptr<toolkit_test::PointerClicks> m_clicks;
};

} // namespace road
