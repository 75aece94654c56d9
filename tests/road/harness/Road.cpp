#include "road/harness/Road.h"

#include "ProcessState.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/StringConversion.h"
#include "shell/program/ProgramScreens.h"
#include "shell/program/WindowQuery.h"
#include "toolkit/PointerClicks.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cctype>
#include <csignal>
#include <strings.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>

namespace road {

namespace {

using program_test::ReadFile;
using program_test::RunOutput;
using program_test::Succeeds;
using program_test::WriteFile;

// A person at the keyboard, and the fast typist of the compose faults.
const int kPersonDelayMs = 60;
const int kFastDelayMs = 10;

std::string SourceDir()
{
    const char* s = std::getenv("MAIL_SOURCE_DIR");
    return s ? s : ".";
}

std::string BinDir()
{
    const char* s = std::getenv("MAIL_BIN_DIR");
    return s ? s : "build/bin";
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else
            out += s[i];
    }
    return out;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    return f;
}

Box BoxOf(const std::vector<std::string>& f, size_t i)
{
    return {std::atoi(f[i].c_str()), std::atoi(f[i + 1].c_str()), std::atoi(f[i + 2].c_str()),
            std::atoi(f[i + 3].c_str())};
}

// Runs a program to its end with its output in a file (a pipe would stay
// open in the daemons a start script leaves running); its exit code.
int RunLogged(std::vector<std::string> args, const std::string& log)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    int st = -1;
    const bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!started || waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string g_alarmNote; // what the time limit's handler prints

void OnAlarm(int)
{
    // Only async-signal-safe calls: the watchdog stops what the road started.
    const char* text = g_alarmNote.c_str();
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
    _exit(3);
}

} // namespace

// ---- mail files ----

std::string StoredMail::Readable() const
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            if (text[i + 1] == '\r' && text[i + 2] == '\n') {
                i += 2;
                continue;
            }
            if (text[i + 1] == '\n') {
                i += 1;
                continue;
            }
            if (std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string StoredMail::Header(const std::string& name) const
{
    const size_t end = text.find("\r\n\r\n");
    std::istringstream head(text.substr(0, end));
    std::string value;
    bool in = false;
    for (std::string line; std::getline(head, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (in && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        in = false;
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':') {
            value = line.substr(name.size() + 1);
            in = true;
        }
    }
    const size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first);
}

// ---- windows ----

bool HasChinese(const std::string& s)
{
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xE3 && c <= 0xE9)
            return true;
    }
    return false;
}

std::string PlainText(const std::string& markup)
{
    std::string out;
    bool inTag = false;
    for (size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        // DuiLib markup tags are short and start with a letter or '/'.
        if (!inTag && c == '<' && i + 1 < markup.size() && std::strchr("xibcnpsua/", markup[i + 1]) &&
            (i + 2 >= markup.size() || markup[i + 2] == ' ' || markup[i + 2] == '>' ||
             markup[i + 1] == '/')) {
            const size_t close = markup.find('>', i);
            const size_t at = markup.find('@', i);
            // "Grace<grace@example.test>" is an address, not markup.
            if (close != std::string::npos && (at == std::string::npos || at > close)) {
                inTag = true;
                continue;
            }
        }
        if (inTag) {
            if (c == '>')
                inTag = false;
            continue;
        }
        out += c;
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

const Control* Window::Find(const std::string& name) const
{
    for (const Control& c : controls)
        if (c.name == name && c.shown && !c.box.Empty())
            return &c;
    return nullptr;
}

std::string Window::Text() const
{
    std::vector<std::pair<std::pair<int, int>, std::string>> lines;
    for (const Control& c : controls)
        if (c.shown && !c.box.Empty() && !c.text.empty())
            lines.push_back({{c.box.y, c.box.x}, c.text});
    for (const Painted& p : painted)
        if (!p.text.empty())
            lines.push_back({{p.box.y, p.box.x}, p.text});
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l.second + "\n";
    return out;
}

// ---- set-up and cleanup ----

double Road::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void Road::SetUp()
{
    m_start = std::chrono::steady_clock::now();
    const RoadOptions options = Options();
    m_name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = BinDir() + "/../road/" + m_name;
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    fs::create_directories(m_dir);
    char pattern[] = "/tmp/road-XXXXXX";
    m_scratch = mkdtemp(pattern);
    m_cleanupFile = m_scratch + "/cleanup.sh";
    WriteFile(m_cleanupFile, "");
    LoadKnownFaults();

    // The watchdog: once this process ends, however it ends, the cleanup list runs.
    m_watchdog = fork();
    if (m_watchdog == 0) {
        setsid();
        const std::string pid = std::to_string(getppid());
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("bash", "bash", "-c", "tail --pid=\"$1\" -f /dev/null; bash \"$2\"; rm -rf \"$3\"",
               "road-watchdog", pid.c_str(), m_cleanupFile.c_str(), m_scratch.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    g_alarmNote = "road " + m_name + ": past its time of " + std::to_string(options.seconds) +
                  " s; the watchdog stops what it started\n";
    std::signal(SIGALRM, OnAlarm);
    alarm(static_cast<unsigned>(options.seconds));

    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    // A person's key goes up at once; xdotool's may go up only when a busy
    // machine lets it run again, and the display's own repeat would type
    // it many times ("exaaaaaample").
    XAutoRepeatOff(gdk_x11_get_default_xdisplay());
    XSync(gdk_x11_get_default_xdisplay(), False);
    m_clicks = std::make_shared<toolkit_test::PointerClicks>(
        [](const std::function<bool()>& pred) { return WaitFor(pred); },
        [](const std::vector<std::string>& args) {
            std::vector<std::string> command{"xdotool"};
            command.insert(command.end(), args.begin(), args.end());
            Succeeds(command);
        });
    m_wm = program_test::StartWindowManager();
    ASSERT_GT(m_wm, 0) << "no window manager";
    Register("kill " + std::to_string(m_wm));
    if (options.tray) {
        m_tray = program_test::StartTray();
        ASSERT_GT(m_tray, 0) << "no tray";
        Register("kill " + std::to_string(m_tray));
        // trayer shows its window some milliseconds before it takes icons.
        ASSERT_TRUE(WaitFor([this] { return TrayTakesIcons(); }, 20000))
            << "the tray never took the screen's tray selection";
    }

    // The road's own servers: no other test logs in as its users.
    m_envFile = m_scratch + "/servers.env";
    Register(SourceDir() + "/tests/servers/stop " + m_envFile);
    ASSERT_EQ(RunLogged({SourceDir() + "/tests/servers/start", m_envFile}, m_dir + "/servers.txt"), 0)
        << "the test servers did not start";
    std::ifstream in(m_envFile);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            m_env[line.substr(0, eq)] = line.substr(eq + 1);
    ASSERT_FALSE(Env("IMAP_PORT").empty());

    m_center = std::make_unique<SecurityCenterPeer>("Road#Check7", "R0adR3plyK3y-0123456789a");
    ASSERT_TRUE(m_center->Start());

    // The installation: the program folder as shipped, with the site's
    // settings (this security center, the mail servers' root), then made
    // read-only, so that everything the program writes goes to the data folder.
    m_profile = std::make_unique<program_test::Profile>(m_name);
    Register("grep ' fuse' /proc/mounts | cut -d' ' -f2 | grep '^" + m_profile->root +
             "' | xargs -r -n1 fusermount3 -uz");
    const std::string bin = m_profile->bin.substr(0, m_profile->bin.size() - 1);
    Register("umount " + bin + " 2>/dev/null || umount -l " + bin + " 2>/dev/null");
    Register("rm -rf " + m_profile->root);
    m_profile->SetDeployment("StartUpSignIn", "true");
    m_profile->SetDeployment("SecurityCenterCheckText", "Road#Check7");
    m_profile->SetDeployment("SecurityCenterReplyKey", "R0adR3plyK3y-0123456789a");
    m_profile->SetDeployment("MailRootCertificatesFile", Env("MAIL_ROOT_CA"));
    WriteFile(m_profile->bin + "Para.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Para><Wardhollow>" +
                                               m_center->Server() + "</Wardhollow></Para>\n");
    // No desktop secret store: nothing is remembered for the user.
    m_profile->env["DBUS_SESSION_BUS_ADDRESS"] = "";
    if (options.keyring) {
        // The road's own session bus and an unlocked keyring on it, owned by
        // its name before the program starts (else the bus would start a
        // locked one that asks for a password).
        const std::string bus = m_scratch + "/bus";
        const std::string script =
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 > \"$1\" || exit 1\n"
            "addr=$(sed -n 1p \"$1\")\n"
            "printf test | HOME=\"$2\" DBUS_SESSION_BUS_ADDRESS=\"$addr\" gnome-keyring-daemon --foreground "
            "--unlock --components=secrets >/dev/null 2>&1 &\n"
            "echo $! >> \"$1\"\n"
            "i=0\n"
            "until DBUS_SESSION_BUS_ADDRESS=\"$addr\" dbus-send --session --print-reply "
            "--dest=org.freedesktop.DBus / "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean "
            "true'; do\n"
            "  i=$((i + 1)); [ $i -lt 100 ] || exit 1; sleep 0.1\n"
            "done\n";
        const int rc =
            RunLogged({"sh", "-c", script, "road-keyring", bus, m_profile->home}, m_dir + "/keyring.txt");
        std::ifstream lines(bus);
        std::string address, busPid, keyringPid;
        std::getline(lines, address);
        std::getline(lines, busPid);
        std::getline(lines, keyringPid);
        m_keyring = std::atoi(keyringPid.c_str());
        m_bus = std::atoi(busPid.c_str());
        for (const pid_t pid : {m_keyring, m_bus})
            if (pid > 0)
                Register("kill " + std::to_string(pid));
        ASSERT_EQ(rc, 0) << "no keyring on the road's session bus";
        m_profile->env["DBUS_SESSION_BUS_ADDRESS"] = address;
    }
    // The program's debug lines go to its stderr file in the road's folder.
    m_profile->env["BRANNOCK_DEBUG"] = "1";
    m_queryDir = m_profile->runtime + "/road-query";
    fs::create_directories(m_queryDir);
    m_profile->env["BRANNOCK_ROAD_QUERY"] = m_queryDir;
    ASSERT_TRUE(m_profile->MakeReadOnly());
}

void Road::TearDown()
{
    Shot("end");
    // Every known fault of this road was met: a step renamed or dropped
    // leaves a line that no longer means anything.
    for (const auto& [key, fault] : m_known)
        if (key.rfind(m_name + "/", 0) == 0 && !m_reached.count(key))
            ADD_FAILURE() << "known-faults.txt names " << key << " (" << fault
                          << "), a step this road never took";
    // The program's own logs go with the screenshots.
    if (m_profile) {
        std::error_code ec;
        fs::copy(m_profile->DataFolder() + "Log", m_dir + "/log", fs::copy_options::recursive, ec);
        // And a crash's report, with its backtrace.
        for (const auto& f : fs::directory_iterator(m_profile->DataFolder(), ec))
            if (f.path().extension() == ".dmp")
                fs::copy_file(f.path(), m_dir + "/" + f.path().filename().string(),
                              fs::copy_options::overwrite_existing, ec);
    }
    Cleanup();
    alarm(0);
}

void Road::Register(const std::string& line)
{
    std::ofstream(m_cleanupFile, std::ios::app) << line << "\n";
}

void Road::Cleanup()
{
    if (m_program > 0) {
        kill(-m_program, SIGKILL);
        waitpid(m_program, nullptr, 0);
        // The web views' and the reader's processes of its group run from
        // the program folder too: the folder's mount is busy until they go.
        const pid_t group = m_program;
        WaitFor([&] { return kill(-group, 0) != 0; }, 5000);
        m_program = 0;
    }
    if (m_profile) {
        const std::string root = m_profile->root, bin = m_profile->bin.substr(0, m_profile->bin.size() - 1);
        m_profile.reset(); // unmounts its volumes and the read-only folder, removes the copy
        // A mount still busy goes lazily, and the copy with it.
        if (fs::exists(root) && Succeeds({"umount", "-l", bin})) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
    if (m_center)
        m_center->Stop();
    // The watchdog's list is emptied below: the keyring and its bus end here.
    for (pid_t* daemon : {&m_keyring, &m_bus}) {
        const pid_t pid = *daemon;
        *daemon = 0;
        if (pid <= 0)
            continue;
        kill(pid, SIGTERM);
        const bool ended = WaitFor(
            [pid] {
                const std::string state = test_wait::ProcessState(pid);
                return state == "gone" || state.rfind("state Z", 0) == 0;
            },
            10000);
        EXPECT_TRUE(ended) << "the road's daemon " << pid << " is still running";
    }
    // The servers' logs too: what they were asked, for a person reading a failure.
    for (const char* log : {"dovecot.log", "smtp.log"}) {
        std::error_code ec;
        fs::copy_file(Env("MAIL_SERVERS_DIR") + "/" + log, m_dir + "/" + log,
                      fs::copy_options::overwrite_existing, ec);
    }
    RunLogged({SourceDir() + "/tests/servers/stop", m_envFile}, m_dir + "/servers.txt");
    program_test::StopSpawned(m_tray);
    program_test::StopSpawned(m_wm);
    // All done here; the watchdog has nothing left to do.
    WriteFile(m_cleanupFile, "");
}

void Road::LoadKnownFaults()
{
    std::ifstream in(SourceDir() + "/tests/road/known-faults.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        m_known[key] = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
    }
}

std::string Road::Env(const std::string& key) const
{
    auto it = m_env.find(key);
    return it == m_env.end() ? std::string() : it->second;
}

// ---- mail on the server ----

std::string Road::Deliver(const std::string& user, const std::string& raw, const std::string& folder)
{
    static int serial = 0;
    std::string dir = Env("MAIL_HOME") + "/" + Address(user) + "/Maildir/";
    if (!folder.empty())
        dir += "." + folder + "/";
    fs::create_directories(dir + "tmp");
    fs::create_directories(dir + "cur");
    fs::create_directories(dir + "new");
    const std::string name = std::to_string(time(nullptr)) + ".road" + std::to_string(getpid()) + "_" +
                             std::to_string(++serial) + ".localhost";
    WriteFile(dir + "tmp/" + name, raw);
    fs::rename(dir + "tmp/" + name, dir + "new/" + name);
    // Dovecot runs as the mail user.
    Succeeds({"chown", "-R", "mail:mail", Env("MAIL_HOME") + "/" + Address(user)});
    return name;
}

void Road::MakeStandardFolders(const std::string& user)
{
    const std::string base = Env("MAIL_HOME") + "/" + Address(user) + "/Maildir/.";
    for (const char* folder : {"Sent", "Trash", "Drafts", "Junk"})
        for (const char* sub : {"cur", "new", "tmp"})
            fs::create_directories(base + folder + "/" + sub);
    Succeeds({"chown", "-R", "mail:mail", Env("MAIL_HOME") + "/" + Address(user)});
}

std::vector<StoredMail> Road::Maildir(const std::string& user, const std::string& folder) const
{
    std::vector<StoredMail> out;
    std::string dir = Env("MAIL_HOME") + "/" + Address(user) + "/Maildir/";
    if (!folder.empty())
        dir += "." + folder + "/";
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir + sub, ec)) {
            StoredMail m;
            m.path = e.path().string();
            const std::string name = e.path().filename().string();
            if (const size_t at = name.find(":2,"); at != std::string::npos)
                m.flags = name.substr(at + 3);
            m.text = ReadFile(m.path);
            out.push_back(std::move(m));
        }
    }
    return out;
}

std::vector<std::string> Road::MaildirFolders(const std::string& user) const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Env("MAIL_HOME") + "/" + Address(user) + "/Maildir", ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && name.size() > 1 && name[0] == '.')
            out.push_back(name.substr(1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the program ----

void Road::PrepareSignedIn(const std::vector<MailAccount>& accounts, int language)
{
    const std::string uid = "uid-" + m_centerUser;
    PeerAccount& account = m_center->AddAccount(m_centerUser, m_centerPassword, "13900004444");
    account.sysSuid = uid;
    std::string receive;
    const std::string data = m_profile->DataFolder();
    fs::create_directories(data);
    CEmailDatabase db(data + "VorUzur.sqlite");
    SecurityAccountInfo row;
    row.Wd_AccountObj = row.Wd_AccountName = Utf8ToWide(m_centerUser);
    row.Wd_AccountUID = Utf8ToWide(uid);
    ASSERT_TRUE(db.InsertSafeCenterAccount(row));
    for (const MailAccount& a : accounts) {
        // The center lists every account (a sign-in drops local ones it does not list).
        PeerMailAccount mail;
        mail.address = Address(a.user);
        mail.password = Password(a.user);
        mail.config = {{"ACNT_NAME", mail.address}, {"ACCESS_TYPE", a.imap ? "IMAP/SMTP" : "POP3/SMTP"}};
        account.bindings.push_back(mail);
        MailAccountInfo info;
        info.aEmailAddress = Utf8ToWide(mail.address);
        info.aPassword = Utf8ToWide(mail.password);
        info.aReceiveType = a.imap ? 0 : 1;
        const std::string host = a.tls ? Env("MAIL_TLS_HOST") : Env("MAIL_HOST");
        info.aPop3IMAP = info.aSmtp = Utf8ToWide(host);
        info.aPop3IMAPPort =
            a.port ? a.port
                   : std::atoi(Env(a.imap ? (a.tls ? "IMAPS_PORT" : "IMAP_PORT") : (a.tls ? "POP3S_PORT" : "POP3_PORT"))
                                   .c_str());
        info.aIsPop3IMAPSSL = info.aIsSmtpSSL = a.tls;
        info.aSmtpPort = std::atoi(Env(a.tls ? "SMTPS_PORT" : "SMTP_PORT").c_str());
        info.aEnterpriseContactsSerAddr = Utf8ToWide(a.cloud);
        ASSERT_TRUE(db.InsertAccount(info, uid));
        // No receive by the clock (no interval flag): the road receives by its clicks.
        std::string key = "E" + mail.address;
        std::replace(key.begin(), key.end(), '@', '.');
        receive += "<" + key + ">5</" + key + ">\n";
    }
    WriteFile(data + "AutoLogin.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<iLanguage>" +
                                          std::to_string(language) + "</iLanguage>\n<AutoLogin>" +
                                          m_centerUser +
                                          "</AutoLogin>\n<Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a>"
                                          "<a>1</a></Frequent>\n" +
                                          receive + "</root>\n");
}

void Road::StoreMails(const std::string& user, const std::string& folder, int n,
                      const std::function<mailview_test::BulkMail(int)>& mail)
{
    const std::string path = m_profile->DataFolder() + "VorUzur.sqlite";
    int32_t accountId = 0, folderId = 0;
    {
        CEmailDatabase db(path);
        std::vector<MailAccountInfo> accounts;
        ASSERT_TRUE(db.GetAllAccounts(accounts));
        for (const MailAccountInfo& a : accounts)
            if (a.aEmailAddress == Utf8ToWide(Address(user)))
                accountId = a.Id;
        ASSERT_NE(accountId, 0) << Address(user) << " is not prepared";
        ASSERT_TRUE(db.InsertFolder(Utf8ToWide(folder), accountId, 0, folderId));
    }
    mailview_test::InsertMails(path, accountId, folderId, n, mail, Address(user));
    // Mails received long ago have their bodies here too: a bodiless one is
    // fetched, and deleted when the server no longer holds it. The program
    // looks for a mail's cache folder and the message file in it named after
    // the folder, so one folder and one message serve them all.
    const std::string bodies = m_profile->DataFolder() + "HeldBodies/";
    fs::create_directories(bodies);
    std::ofstream(bodies + "HeldBodies.eml", std::ios::binary)
        << "From: Sender <s0@example.test>\r\nSubject: held\r\nContent-Type: text/plain\r\n\r\nHeld.\r\n";
    CppSQLite3DB sql;
    sql.open(path.c_str());
    CppSQLite3Statement st = sql.compileStatement("UPDATE Email SET mSourceSaveFile = ? WHERE mMailBoxID = ?");
    st.bind(1, bodies);
    st.bind(2, folderId);
    st.execDML();
    st.finalize();
    sql.close();
}

bool Road::StartAndSignIn()
{
    if (!StartProgram())
        return false;
    // With a keyring the password remembered at the last sign-in fills in
    // and signs in by itself: the sign-in window goes and the main window
    // shows the protection on.
    if (m_passwordRemembered)
        return WaitFor(
                   [&] {
                       const std::optional<Window> main = FindWindow("Zennort");
                       return main && main->Find("btnaddsafe") && !FindWindow("SafeMailWnd");
                   },
                   30000) &&
               WaitControl("Zennort", "btnmailreceive", 30000);
    if (!WaitControl("SafeMailWnd", "zennort_password", 30000))
        return false;
    Shot("sign-in");
    return AnswerSignIn() && WaitSignedIn();
}

bool Road::AnswerSignIn()
{
    if (!Fill("SafeMailWnd", "zennort_password", m_centerPassword))
        return false;
    Key("Return");
    return true;
}

bool Road::WaitSignedIn()
{
    // Signed in is what the main window shows: the protection on. Until
    // then the program is still switching to the user's books (a contact
    // added before lands in the signed-out book).
    if (!WaitWindowGone("SafeMailWnd", 30000) || !WaitControl("Zennort", "btnaddsafe", 30000) ||
        !WaitControl("Zennort", "btnmailreceive", 30000))
        return false;
    // "Remember password" is ticked for the remembered account.
    m_passwordRemembered = Options().keyring;
    return true;
}

bool Road::StartProgram()
{
    if (m_program > 0)
        return false;
    m_program = Spawn(m_profile->bin + "BrannockClient", "program");
    return m_program > 0;
}

pid_t Road::StartBeside(const std::string& program)
{
    return Spawn(program, fs::path(program).filename().string());
}

pid_t Road::Spawn(std::string program, const std::string& logStem)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!m_profile->env.count(v.substr(0, v.find('='))))
            vars.push_back(v);
    }
    for (const auto& [k, v] : m_profile->env)
        if (!v.empty())
            vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = m_dir + "/" + logStem + "-stdout.txt",
                      err = m_dir + "/" + logStem + "-stderr.txt";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Its own process group: the program and whatever it starts go together.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const bool ok = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (!ok)
        return 0;
    Register("kill -KILL -- -" + std::to_string(pid) + " 2>/dev/null");
    return pid;
}

bool Road::ProgramRunning()
{
    if (m_program <= 0)
        return false;
    int st = 0;
    if (waitpid(m_program, &st, WNOHANG) == m_program) {
        kill(-m_program, SIGKILL); // what it left in its group
        m_program = 0;
        return false;
    }
    return true;
}

int Road::WaitProgramEnd(int ms)
{
    if (m_program <= 0)
        return -1;
    int status = -1;
    const bool ended = WaitFor(
        [&] {
            int st = 0;
            if (waitpid(m_program, &st, WNOHANG) != m_program)
                return false;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return true;
        },
        ms);
    if (!ended)
        return -1;
    kill(-m_program, SIGKILL);
    m_program = 0;
    return status;
}

void Road::SignalProgram(int sig)
{
    if (m_program > 0)
        kill(m_program, sig);
}

// ---- what the user sees ----

std::vector<Window> Road::Windows() const
{
    std::vector<Window> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_queryDir, ec)) {
        const std::string listing = program_test::AskWindows(e.path().string());
        const pid_t pid = std::atoi(e.path().stem().string().c_str());
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> f = Split(line);
            if (f[0] == "W" && f.size() >= 8) {
                Window w;
                w.pid = pid;
                w.shown = f[1] == "1";
                w.box = BoxOf(f, 2);
                w.title = Unescape(f[6]);
                w.cls = Unescape(f[7]);
                out.push_back(std::move(w));
            } else if (f[0] == "C" && f.size() >= 11 && !out.empty()) {
                Control c;
                c.depth = std::atoi(f[1].c_str());
                c.shown = f[2] == "1";
                c.enabled = f[3] == "1";
                c.box = BoxOf(f, 4);
                c.name = Unescape(f[8]);
                c.cls = Unescape(f[9]);
                c.text = PlainText(Unescape(f[10]));
                out.back().controls.push_back(std::move(c));
            } else if (f[0] == "T" && f.size() >= 6 && !out.empty()) {
                out.back().painted.push_back({BoxOf(f, 1), PlainText(Unescape(f[5])), Unescape(f[5])});
            }
        }
    }
    return out;
}

std::optional<Window> Road::FindWindow(const std::string& title) const
{
    for (Window& w : Windows())
        if (w.shown && w.title == title)
            return std::move(w);
    return std::nullopt;
}

std::optional<Window> Road::WaitWindow(const std::string& title, int ms)
{
    std::optional<Window> w;
    WaitFor([&] { return (w = FindWindow(title)).has_value(); }, ms);
    return w;
}

bool Road::WaitWindowGone(const std::string& title, int ms)
{
    return WaitFor([&] { return !FindWindow(title); }, ms);
}

std::optional<Window> Road::WaitNewWindow(const std::vector<Window>& before, int ms)
{
    std::optional<Window> found;
    WaitFor(
        [&] {
            for (Window& w : Windows()) {
                // A tooltip that a resting pointer brings is no window the step opened.
                if (!w.shown || w.cls == "DuiToolTipWnd")
                    continue;
                const bool old = std::any_of(before.begin(), before.end(), [&](const Window& b) {
                    return b.shown && b.cls == w.cls && b.title == w.title;
                });
                if (!old) {
                    found = std::move(w);
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

std::optional<Control> Road::WaitControl(const std::string& title, const std::string& name, int ms)
{
    std::optional<Control> c;
    WaitFor(
        [&] {
            auto w = FindWindow(title);
            if (!w)
                return false;
            const Control* found = w->Find(name);
            if (found)
                c = *found;
            return found != nullptr;
        },
        ms);
    return c;
}

bool Road::WaitText(const std::string& title, const std::string& text, int ms)
{
    return WaitFor(
        [&] {
            auto w = FindWindow(title);
            return w && w->Shows(text);
        },
        ms);
}

std::string Road::Shot(const std::string& name)
{
    char num[16];
    std::snprintf(num, sizeof num, "%02d", ++m_shots);
    const std::string path = m_dir + "/" + num + "-" + name + ".png";
    std::printf("[road %6.1f s] %s\n", Elapsed(), fs::path(path).filename().c_str());
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return path;
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (pb) {
        gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
    // Beside it, what the windows showed then, for a person reading a failure.
    std::string listing;
    for (const Window& w : Windows()) {
        listing += (w.shown ? "window \"" : "hidden window \"") + w.title + "\" (" + w.cls + ")\n";
        for (const Control& c : w.controls)
            if (c.shown && !c.box.Empty())
                listing += std::string(static_cast<size_t>(c.depth) * 2, ' ') + c.name + " [" + c.cls + "] " +
                           std::to_string(c.box.x) + "," + std::to_string(c.box.y) + " " +
                           std::to_string(c.box.w) + "x" + std::to_string(c.box.h) +
                           (c.enabled ? "" : " disabled") + (c.text.empty() ? "" : " \"" + c.text + "\"") +
                           "\n";
        listing += w.shown ? "  painted:\n" : "";
        for (const Painted& p : w.painted)
            if (w.shown)
                listing += "    " + p.text + "\n";
    }
    WriteFile(path.substr(0, path.size() - 4) + ".txt", listing);
    return path;
}

bool Road::RegionIsPlain(const Box& region) const
{
    return program_test::AreaIsPlain({region.x, region.y, region.w, region.h});
}

bool Road::ShotOfPage(const std::string& name, const std::string& title, int ms)
{
    const bool shown = WaitFor(
        [&] {
            const auto w = FindWindow(title);
            const Control* page = w ? w->Find("Web_Email") : nullptr;
            if (!page || page->box.w <= 8 || page->box.h <= 8)
                return false;
            // Inside the window's border, which the view's place touches.
            const int darkest =
                program_test::Darkest({page->box.x + 4, page->box.y + 4, page->box.w - 8, page->box.h - 8});
            return darkest >= 0 && darkest < 0x40;
        },
        ms);
    Shot(name);
    return shown;
}

std::string Road::CopyText(int x, int y, const std::string& marker, int ms)
{
    std::string text;
    const double start = Elapsed();
    WaitFor(
        [&] {
            ClickAt(x, y);
            Key("ctrl+a");
            Key("ctrl+c");
            // The copy lands in the clipboard a moment later.
            return WaitFor(
                [&] {
                    text = RunOutput({"xclip", "-o", "-selection", "clipboard"});
                    return text.find(marker) != std::string::npos;
                },
                2000);
        },
        ms);
    std::printf("[road %6.1f s] copied in %.1f s\n", Elapsed(), Elapsed() - start);
    return text;
}

// A command's output without its line end.
static std::string OutputLine(const std::vector<std::string>& command)
{
    std::string line = RunOutput(command);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string Road::ActiveWindowTitle() const
{
    return OutputLine({"xdotool", "getactivewindow", "getwindowname"});
}

std::string Road::ProgramState() const
{
    std::string shown;
    const std::vector<Window> windows = Windows();
    for (const Window& w : windows)
        if (w.shown)
            shown += (shown.empty() ? "" : ", ") + ("\"" + w.title + "\" (" + w.cls + ")");
    return "the focus is on \"" + ActiveWindowTitle() + "\"; the program " +
           (windows.empty() ? std::string("does not answer its query") : "shows " + shown) +
           "; its process is in " + test_wait::ProcessState(m_program);
}

std::optional<Road::WindowHints> Road::Hints(const std::string& title) const
{
    const std::string ids = RunOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    const std::string id = ids.substr(0, ids.find('\n'));
    if (id.empty())
        return std::nullopt;
    WindowHints hints;
    const std::string props = RunOutput({"xprop", "-id", id, "WM_TRANSIENT_FOR", "_NET_WM_STATE"});
    hints.skipTaskbar = props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    // WM_TRANSIENT_FOR(WINDOW): window id # 0x...
    const size_t at = props.find("window id # ");
    if (at != std::string::npos) {
        const std::string owner = props.substr(at + 12, props.find('\n', at) - at - 12);
        // WM_NAME(UTF8_STRING) = "title"
        const std::string name = RunOutput({"xprop", "-id", owner, "WM_NAME"});
        const size_t open = name.find('"'), close = name.rfind('"');
        if (open != std::string::npos && close > open)
            hints.ownerTitle = name.substr(open + 1, close - open - 1);
    }
    return hints;
}

// ---- the user's hands ----

void Road::MoveTo(int x, int y)
{
    Succeeds({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

void Road::ClickAt(int x, int y, int button)
{
    m_clicks->Click(x, y, button);
}

void Road::DoubleClickAt(int x, int y)
{
    m_clicks->DoubleClick(x, y);
}

bool Road::Click(const std::string& title, const std::string& control, int ms)
{
    if (!WaitControl(title, control, ms))
        return false;
    const std::optional<Box> at = WaitShownAt(title, control, ms);
    if (!at)
        return false;
    ClickAt(at->cx(), at->cy());
    return true;
}

static std::string WindowsAt(Display* d, int x, int y);

std::optional<Box> Road::WaitShownAt(const std::string& title, const std::string& control, int ms)
{
    // The program lists a window once it asked for it to be shown; X maps it
    // a moment later (later on a busy machine), and a click before that goes
    // to the window below. A window may also be placed after its first
    // listing (centred on its owner): the control's place is read again at
    // each look.
    std::string shown;
    std::optional<Box> box;
    if (WaitFor(
            [&] {
                auto w = FindWindow(title);
                const Control* c = w ? w->Find(control) : nullptr;
                if (!c)
                    return false;
                box = c->box;
                return (shown = WindowNameAt(box->cx(), box->cy())) == title;
            },
            ms))
        return box;
    if (!box) {
        std::printf("[road %6.1f s] %s's %s: gone\n", Elapsed(), title.c_str(), control.c_str());
        return std::nullopt;
    }
    Display* d = gdk_x11_get_default_xdisplay();
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const std::string there = WindowsAt(d, box->cx(), box->cy());
    gdk_x11_display_error_trap_pop_ignored(display);
    std::printf("[road %6.1f s] %s's %s at %d,%d: X shows \"%s\" there:\n%s", Elapsed(), title.c_str(),
                control.c_str(), box->cx(), box->cy(), shown.c_str(), there.c_str());
    return std::nullopt;
}

// The topmost viewable child of `parent` that holds the point (in parent's
// coordinates, made the child's), or None. Children come bottom first.
static ::Window ChildAt(Display* d, ::Window parent, int& x, int& y, XWindowAttributes& a)
{
    ::Window root = 0, up = 0, *children = nullptr, found = None;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count))
        return None;
    for (unsigned i = count; i-- > 0 && found == None;) {
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
            continue;
        const int left = a.x + a.border_width, top = a.y + a.border_width;
        if (x < left || y < top || x >= left + a.width || y >= top + a.height)
            continue;
        x -= left;
        y -= top;
        found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

static std::string NetWmName(Display* d, ::Window w)
{
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &items, &rest, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return title;
}

// The title of the topmost window at the point, looked for down through its
// children: a window manager's frame has no title, the program's window
// inside it has; the topmost window there decides, titled or not (a pop-up
// over it has no title).
static std::string TitleAt(Display* d, int x, int y)
{
    ::Window w = DefaultRootWindow(d);
    XWindowAttributes a;
    for (int depth = 0; depth <= 8 && (w = ChildAt(d, w, x, y, a)) != None; ++depth)
        if (std::string title = NetWmName(d, w); !title.empty())
            return title;
    return {};
}

// What X has at the point, top-level down: each window's id, place, class
// and title, for a road that finds another window there than it expects.
static std::string WindowsAt(Display* d, int x, int y)
{
    std::string out;
    ::Window w = DefaultRootWindow(d);
    XWindowAttributes a;
    for (int depth = 0; depth <= 8 && (w = ChildAt(d, w, x, y, a)) != None; ++depth) {
        XClassHint hint{};
        const bool classed = XGetClassHint(d, w, &hint);
        char line[512];
        std::snprintf(line, sizeof line, "%*s0x%lx %dx%d+%d+%d%s class \"%s\" title \"%s\"\n", depth * 2, "",
                      static_cast<unsigned long>(w), a.width, a.height, a.x, a.y,
                      a.override_redirect ? " override-redirect" : "", classed && hint.res_class ? hint.res_class : "",
                      NetWmName(d, w).c_str());
        out += line;
        if (classed) {
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    return out;
}

std::string Road::WindowNameAt(int x, int y) const
{
    // Asked of X's window tree, not through the pointer: a pointer resting on
    // a control would bring up its tooltip over the very place asked about.
    Display* d = gdk_x11_get_default_xdisplay();
    // A window may go between the listing and the look at it: its error is
    // no failure of the road.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    std::string title = TitleAt(d, x, y);
    gdk_x11_display_error_trap_pop_ignored(display);
    return title;
}

// Whether the topmost window X has at the item's middle is the pop-up, at
// the place the program put it.
static bool PopupMappedAt(const Box& popup, const Box& item)
{
    Display* d = gdk_x11_get_default_xdisplay();
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    int x = item.cx(), y = item.cy();
    XWindowAttributes a{};
    const bool there = ChildAt(d, DefaultRootWindow(d), x, y, a) != None && a.x == popup.x && a.y == popup.y &&
                       a.width == popup.w && a.height == popup.h;
    gdk_x11_display_error_trap_pop_ignored(display);
    return there;
}

bool Road::ClickText(const std::string& title, const std::string& text, int ms, int button)
{
    std::optional<Box> at;
    WaitFor(
        [&] {
            auto w = FindWindow(title);
            if (!w)
                return false;
            for (const Painted& p : w->painted)
                if (p.text.find(text) != std::string::npos && w->box.Contains(p.box)) {
                    at = p.box;
                    return true;
                }
            return false;
        },
        ms);
    if (!at)
        return false;
    ClickAt(at->cx(), at->cy(), button);
    return true;
}

void Road::Type(const std::string& text, Speed speed)
{
    Succeeds({"xdotool", "type", "--delay",
              std::to_string(speed == Speed::Fast ? kFastDelayMs : kPersonDelayMs), "--", text});
}

bool Road::TypeThenClick(const std::string& text, Speed speed, const std::string& title,
                         const std::string& control)
{
    // The place is looked up first; then only the start of a second xdotool
    // lies between the last key and the click (its "type" takes every word
    // after it as text, so the two cannot share one run).
    auto c = WaitControl(title, control);
    if (!c)
        return false;
    Type(text, speed);
    ClickAt(c->box.cx(), c->box.cy());
    return true;
}

void Road::Key(const std::string& keys)
{
    Succeeds({"xdotool", "key", "--delay", "30", keys});
}

bool Road::Fill(const std::string& title, const std::string& control, const std::string& text, Speed speed)
{
    if (!Click(title, control))
        return false;
    // A person types once the window has the keyboard: a busy window manager
    // gives it later than the click, and keys before that go to the old one.
    if (!WaitFor([&] { return ActiveWindowTitle() == title; })) {
        std::printf("[road %6.1f s] %s's %s: %s\n", Elapsed(), title.c_str(), control.c_str(),
                    ProgramState().c_str());
        return false;
    }
    Key("ctrl+a");
    Type(text, speed);
    return WaitFor([&] {
        auto w = FindWindow(title);
        const Control* c = w ? w->Find(control) : nullptr;
        return c && c->text == text;
    });
}

// ---- what users do often ----

bool Road::MenuItem(const std::string& item)
{
    return Click("Zennort", "btnmenu") && ClickMenuEntry(item);
}

bool Road::ClickMenuEntry(const std::string& item, int ms)
{
    if (ClickInPopup("DuiMenuWnd", [&](const Control& c) { return c.name == item; }, ms))
        return true;
    std::printf("[road %6.1f s] no menu entry %s: %s\n", Elapsed(), item.c_str(), ProgramState().c_str());
    return false;
}

bool Road::ClickInPopup(const std::string& cls, const std::function<bool(const Control&)>& pick, int ms)
{
    // The program lists a pop-up as shown once it asked X for it; a click
    // before X has mapped it there goes to the window below.
    std::optional<Box> at;
    WaitFor(
        [&] {
            for (const Window& w : Windows())
                if (w.shown && w.cls == cls)
                    for (const Control& c : w.controls)
                        if (c.shown && !c.box.Empty() && pick(c) && PopupMappedAt(w.box, c.box)) {
                            at = c.box;
                            return true;
                        }
            return false;
        },
        ms);
    if (!at)
        return false;
    ClickAt(at->cx(), at->cy());
    return true;
}

// Message boxes go by their class: their title follows the language.
std::optional<Window> Road::PromptWindow() const
{
    for (Window& w : Windows())
        if (w.shown && w.cls == "CMessageBoxWnd" && w.Find("msg_text"))
            return std::move(w);
    return std::nullopt;
}

std::string Road::WaitPrompt(int ms)
{
    std::optional<Window> w;
    WaitFor([&] { return (w = PromptWindow()).has_value(); }, ms);
    return w ? w->Find("msg_text")->text : std::string();
}

bool Road::AnswerPrompt(const std::string& button)
{
    // The prompt comes a moment after the click that asks for it, later on a
    // busy machine: a look at once missed it.
    std::optional<Window> w;
    WaitFor([&] { return (w = PromptWindow()).has_value(); }, 20000);
    const std::optional<Box> at = w && w->Find(button) ? WaitShownAt(w->title, button, 20000) : std::nullopt;
    if (!at)
        return false;
    ClickAt(at->cx(), at->cy());
    return WaitFor([&] { return !PromptWindow(); }, 10000);
}

bool Road::OpenThroughFileDialog(const std::string& opener, const std::string& control, const std::string& path)
{
    // The dialog has no title the query knows: it is the window that takes the focus from the opener.
    if (!WaitFor([&] { return ActiveWindowTitle() == opener; }) || !Click(opener, control))
        return false;
    std::string dialog;
    if (!WaitFor([&] { return (dialog = ActiveWindowTitle()) != opener; }))
        return false;
    // It opens on the recent files, where a typed location opens nothing: to a folder first.
    Key("alt+d");
    Key("ctrl+l");
    Type(path, Speed::Fast);
    Shot("file-dialog");
    Key("Return");
    return WaitFor([&] { return ActiveWindowTitle() != dialog; });
}

bool Road::ChooseInPopup(const std::string& text)
{
    return ClickInPopup("DuiPopupWnd", [&](const Control& c) { return c.text == text; });
}

bool Road::AddAccountThroughWindows(const MailAccount& a)
{
    const std::string address = Address(a.user);
    auto fail = [&](const char* what) {
        std::printf("adding %s: %s\n", address.c_str(), what);
        Shot("add-account-" + a.user);
        return false;
    };
    if (!FindWindow("EmailAddressManagerWnd") && !MenuItem("menu_Mail_Manage"))
        return fail("no Email management");
    if (!Click("EmailAddressManagerWnd", "new_Accountbtn") || !WaitControl("EmailConfig", "email_account"))
        return fail("no Add email window");
    if (!Fill("EmailConfig", "email_account", address) ||
        !Fill("EmailConfig", "email_password", Password(a.user)))
        return fail("address or password not typed");
    if (!Click("EmailConfig", "btnexpand") || !WaitControl("EmailConfig", "pop3_imap_combo"))
        return fail("no manual setup");
    // The window fills in the domain's preset servers; the user waits for
    // them before typing the real ones.
    auto filled = [&](const std::string& port) {
        return WaitFor([&] {
            auto w = FindWindow("EmailConfig");
            const Control* p = w ? w->Find("pop_imap_edit") : nullptr;
            const Control* h = w ? w->Find("pop_imap_service") : nullptr;
            return p && h && p->text == port && !h->text.empty();
        });
    };
    if (!filled("993"))
        return fail("no preset servers");
    if (!a.imap && (!Click("EmailConfig", "pop3_imap_combo") || !ChooseInPopup("POP3") || !filled("995")))
        return fail("POP3 not chosen");
    const std::string host = a.tls ? Env("MAIL_TLS_HOST") : Env("MAIL_HOST");
    const std::string port =
        Env(a.imap ? (a.tls ? "IMAPS_PORT" : "IMAP_PORT") : (a.tls ? "POP3S_PORT" : "POP3_PORT"));
    if (!Fill("EmailConfig", "pop_imap_service", host) || !Fill("EmailConfig", "pop_imap_edit", port) ||
        !Fill("EmailConfig", "smtp_service", host) ||
        !Fill("EmailConfig", "smtp_edit", Env(a.tls ? "SMTPS_PORT" : "SMTP_PORT")))
        return fail("servers not typed");
    Shot("account-" + a.user);
    if (!Click("EmailConfig", "okbtn"))
        return fail("no Next");
    // The account check against the servers, then the manager lists it.
    return WaitWindowGone("EmailConfig", 30000) && WaitControl("EmailAddressManagerWnd", address, 10000);
}

bool Road::ClickTreeRow(const std::string& text, int button)
{
    std::optional<Box> at;
    WaitFor([&] {
        auto w = FindWindow("Zennort");
        const Control* tree = w ? w->Find("MailBoxTree") : nullptr;
        if (!tree)
            return false;
        // Rows are drawn by the tree: what it painted, by its exact text.
        for (const Painted& p : w->painted)
            if (p.text == text && tree->box.Contains(p.box)) {
                at = p.box;
                return true;
            }
        return false;
    });
    if (!at)
        return false;
    ClickAt(at->cx(), at->cy(), button);
    return true;
}

std::vector<std::string> Road::MailListTexts()
{
    std::vector<std::string> out;
    for (const Painted& p : MailListPainted())
        out.push_back(p.text);
    return out;
}

std::vector<Painted> Road::MailListPainted()
{
    std::vector<Painted> out;
    auto w = FindWindow("Zennort");
    const Control* list = w ? w->Find("MailList") : nullptr;
    if (!list)
        return out;
    for (const Painted& p : w->painted)
        if (list->box.Contains(p.box) && !p.text.empty())
            out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const Painted& a, const Painted& b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });
    return out;
}

std::optional<Box> Road::MailListCell(const std::string& subject, const std::string& picture)
{
    auto w = FindWindow("Zennort");
    const Control* list = w ? w->Find("MailList") : nullptr;
    if (!list)
        return std::nullopt;
    std::optional<Box> row;
    for (const Painted& p : w->painted)
        if (list->box.Contains(p.box) && p.text.find(subject) != std::string::npos)
            row = p.box;
    if (!row || picture.empty())
        return row;
    for (const Painted& p : w->painted)
        if (list->box.Contains(p.box) && p.raw.find(picture) != std::string::npos &&
            std::abs(p.box.y - row->y) <= 2)
            return p.box;
    return std::nullopt;
}

bool Road::WaitMailListShows(const std::string& text, int ms)
{
    return WaitFor(
        [&] {
            for (const std::string& t : MailListTexts())
                if (t.find(text) != std::string::npos)
                    return true;
            return false;
        },
        ms);
}

// ---- waiting and checking ----

int Road::Run(std::vector<std::string> args, const std::string& log)
{
    return RunLogged(std::move(args), log);
}

bool Road::WaitFor(const std::function<bool()>& pred, int ms)
{
    return program_test::WaitFor(pred, ms);
}

bool Road::TrayTakesIcons() const
{
    Display* d = gdk_x11_get_default_xdisplay();
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
}

bool Road::Step(const std::string& step, bool ok, const std::string& detail)
{
    const std::string key = m_name + "/" + step;
    m_reached.insert(key);
    auto known = m_known.find(key);
    if (known == m_known.end()) {
        if (!ok) {
            Shot("failed-" + step);
            ADD_FAILURE() << "step " << key << " failed: " << detail;
        }
        return ok;
    }
    // "#64 sometimes": a fault that shows only on some runs (a race); its
    // step may pass, so its mend cannot be told from a lucky run.
    std::istringstream fields(known->second);
    std::string issue, word;
    fields >> issue >> word;
    const bool sometimes = word == "sometimes";
    if (ok && sometimes)
        std::printf("[ known fault did not show ] %s: %s\n", key.c_str(), known->second.c_str());
    else if (ok)
        ADD_FAILURE() << "step " << key << " passes, but known-faults.txt lists it (" << known->second
                      << "): the fault is mended, take its line out";
    else
        std::printf("[ known fault ] %s: %s (%s)\n", key.c_str(), known->second.c_str(), detail.c_str());
    Shot((ok ? "mended-" : "known-") + step);
    return ok;
}

} // namespace road
