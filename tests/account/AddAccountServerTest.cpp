// Adding a mail account through the dialog, offscreen, against the real test
// servers and the security-center peer.
#include "account/AccountWindows.h"

#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/account/AddEmailAddressWnd.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "common/DeploymentSettings.h"
#include "frame/BoxDriver.h"
#include "ScriptedMailServer.h"
#include "tests/engine/protocol/SecondClient.h"
#include "tests/engine/protocol/ShortNetworkWait.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace DuiLib;
using namespace account_test;
using Dlg = CAddEmailAddressWnd;

namespace {

class AddAccountTest : public AccountWindowTest
{
protected:
    int Run(const std::function<void(Dlg&, HWND, CPaintManagerUI&)>& script)
    {
        Dlg dlg(nullptr);
        return RunModal<Dlg>(dlg, L"AddEmailAddressWnd",
                             [&](Dlg& d, HWND h) { script(d, h, d.GetPaintManager()); });
    }
    static bool Checking(CPaintManagerUI& pm)
    {
        return !pm.FindControl(L"okbtn")->IsEnabled();
    }
    size_t Listed(const std::wstring& address)
    {
        return static_cast<size_t>(std::count_if(g_listAccount.begin(), g_listAccount.end(),
                                                 [&](const MailAccountInfo& a) { return a.aEmailAddress == address; }));
    }
    bool Stored(const std::wstring& address)
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = address;
        return db.GetAccount(row);
    }
    bool InboxHas(const std::wstring& address, const std::wstring& subject)
    {
        std::list<MailEnvelope> mails;
        center->GetEmailList(address, L"INBOX", mails);
        return std::any_of(mails.begin(), mails.end(), [&](const MailEnvelope& m) { return m.mSubject == subject; });
    }
    // Address, leave the field, password; the servers proposed for the
    // address (a worker asks for them) are in the fields.
    static void Fill(CPaintManagerUI& pm, const std::wstring& address, const std::wstring& password)
    {
        TypeInto(pm, L"email_account", address);
        TypeInto(pm, L"email_password", password);
        if (address.find(L'@') != std::wstring::npos)
            EXPECT_TRUE(WaitProposed(pm));
    }
    static bool WaitProposed(CPaintManagerUI& pm)
    {
        return WaitUntil([&] { return !TextOf(pm, L"smtp_service").empty(); });
    }
};

TEST_F(AddAccountTest, AddsAnAccountEndToEnd)
{
    struct Case
    {
        const char* what;
        const char* user;
        bool manual; // the manual-setup area open
        bool pop3;
        bool rightPassword;
    };
    const Case cases[] = {
        {"closed area, IMAP", "amara@example.test", false, false, true},
        {"open area, POP3 chosen", "boris@example.test", true, true, true},
        {"wrong password", "cyrus@example.test", false, false, false},
    };
    // The cloud-disk tab is handed the accounts again after each addition.
    DeploymentSettings::SetValueForTesting("EnterpriseContactsDefaultAddress", "http://127.0.0.1:1/");
    std::vector<std::vector<std::wstring>> handedToCloud;
    MailMenu().prepareBindUserFolders = [&] {
        handedToCloud.emplace_back();
        for (const MailAccountInfo& a : g_listAccount)
            handedToCloud.back().push_back(a.aEmailAddress);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring address = Utf8ToWide(c.user);
        const std::wstring subject = L"welcome " + Utf8ToWide(c.what);
        handedToCloud.clear();
        SecondClient(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), c.user, servers.Password(c.user))
            .Append("INBOX", MakeMessage(WideToUtf8(subject)));
        const int r = Run([&](Dlg&, HWND h, CPaintManagerUI& pm) {
            EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"email_account"));
            RECT rc{};
            GetClientRect(h, &rc);
            EXPECT_EQ(rc.right - rc.left, 450);
            EXPECT_EQ(rc.bottom - rc.top, 240);
            Fill(pm, address, Utf8ToWide(c.rightPassword ? servers.Password(c.user) : "wrong-one"));
            // Leaving the field proposed the preset's servers, TLS both ways.
            EXPECT_EQ(TextOf(pm, L"pop_imap_service"), Utf8ToWide(servers.Get("MAIL_TLS_HOST")));
            EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), Utf8ToWide(servers.Get("IMAPS_PORT")));
            EXPECT_EQ(TextOf(pm, L"smtp_edit"), Utf8ToWide(servers.Get("SMTPS_PORT")));
            if (c.manual) {
                ClickOn(pm, L"btnexpand");
                GetClientRect(h, &rc);
                EXPECT_EQ(rc.bottom - rc.top, 395);
                static_cast<CComboUI*>(pm.FindControl(L"pop3_imap_combo"))->SelectItem(c.pop3 ? 1 : 0);
                EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), Utf8ToWide(servers.Get("POP3S_PORT")));
            }
            ClickOn(pm, L"okbtn");
            EXPECT_TRUE(Shown(pm, L"loginloading"));
            EXPECT_EQ(TextOf(pm, L"labeltextcheck"), L"Are validation...");
            EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"labeltextcheck"))->GetTextColor(), 0xFF666666u);
            if (c.rightPassword) {
                EXPECT_TRUE(WaitUntil([h] { return !IsWindow(h); }));
                return;
            }
            ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }));
            EXPECT_FALSE(Shown(pm, L"loginloading"));
            EXPECT_EQ(TextOf(pm, L"labeltextcheck"), L"Email address or password error!");
            EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"labeltextcheck"))->GetTextColor(), 0xFFCA1E18u);
            ClickOn(pm, L"cancelbtn");
        });
        EXPECT_EQ(r, c.rightPassword ? 1 : 2);
        EXPECT_EQ(Stored(address), c.rightPassword);
        EXPECT_EQ(Listed(address), c.rightPassword ? 1u : 0u);
        ASSERT_EQ(handedToCloud.size(), c.rightPassword ? 1u : 0u);
        if (!c.rightPassword)
            continue;
        EXPECT_EQ(handedToCloud[0].back(), address);
        const MailAccountInfo& listed =
            *std::find_if(g_listAccount.begin(), g_listAccount.end(),
                          [&](const MailAccountInfo& a) { return a.aEmailAddress == address; });
        EXPECT_EQ(listed.aDisplayName,
                  address == L"amara@example.test" ? L"example(amara)" : L"example(boris)");
        EXPECT_EQ(listed.aReceiveType, c.pop3 ? 1 : 0);
        EXPECT_TRUE(listed.aIsPop3IMAPSSL);
        EXPECT_TRUE(listed.aIsSmtpSSL);
        SignInfo *newMail = nullptr, *reply = nullptr;
        ASSERT_TRUE(center->GetAccountSign(address, newMail, reply));
        ASSERT_TRUE(newMail && reply);
        EXPECT_EQ(newMail->bSignName, address);
        EXPECT_EQ(reply->Id, newMail->Id);
        // The first account became the current one and stays so.
        EXPECT_EQ(g_CurrentAccountName, L"amara@example.test");
        EXPECT_EQ(g_CurAccountInfo.aEmailAddress, L"amara@example.test");
        EXPECT_TRUE(WaitUntil([&] { return InboxHas(address, subject); })) << "its INBOX never arrived";
    }
    ResetMailMenuHost();
    DeploymentSettings::ClearValuesForTesting();
}

// Each failed check says its cause, the server named where it matters.
TEST_F(AddAccountTest, FailedChecksSayWhatWentWrong)
{
    const std::string certs = servers.Get("MAIL_CERTS");
    enum Server
    {
        Dovecot,
        Chain,
        Silent
    };
    const struct
    {
        const char* what;
        Server server;
        const char* chain;    // Chain: the certificate the fake presents
        const char* portName; // Dovecot: the port used (IMAP chosen, TLS on)
        bool rightPassword;
        std::wstring text;
    } cases[] = {
        {"wrong password", Dovecot, "", "IMAPS_PORT", false, L"Email address or password error!"},
        {"expired certificate", Chain, "expired", "", true, L"Certificate authentication failure: localhost"},
        {"self-signed certificate", Chain, "selfsigned", "", true,
         L"Certificate authentication failure: localhost"},
        {"wrong-host certificate", Chain, "wronghost", "", true,
         L"Certificate authentication failure: localhost"},
        {"closed port", Dovecot, "", "", true, L"Failed to connect to the server: localhost"},
        {"wrong protocol", Dovecot, "", "POP3S_PORT", true,
         L"The server's answer does not fit the chosen protocol: localhost"},
        {"silent server", Silent, "", "", true, L"The server did not answer in time: localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ShortNetworkWait> shortWait;
        std::unique_ptr<ScriptedMailServer> fake;
        int port = 1;
        if (c.server == Chain) {
            fake = std::make_unique<ScriptedMailServer>(
                "* OK ready\r\n",
                [](const std::string& l) { return l.substr(0, l.find(' ')) + " OK done\r\n"; },
                certs + "/" + c.chain + "-chain.pem", certs + "/" + c.chain + ".key");
            port = fake->Port();
        } else if (c.server == Silent) {
            // Greets, then never answers.
            shortWait.emplace();
            fake = std::make_unique<ScriptedMailServer>(
                "* OK ready\r\n", [](const std::string&) { return std::string(); }, certs + "/good-chain.pem",
                certs + "/good.key");
            port = fake->Port();
        } else if (*c.portName) {
            port = servers.Port(c.portName);
        }
        Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
            TypeInto(pm, L"email_account", L"cyrus@example.test");
            ClickOn(pm, L"email_password");
            ASSERT_TRUE(WaitProposed(pm));
            pm.FindControl(L"email_password")
                ->SetText(Utf8ToWide(c.rightPassword ? servers.Password("cyrus@example.test") : "wrong-one")
                              .c_str());
            pm.FindControl(L"pop_imap_service")->SetText(L"localhost");
            pm.FindControl(L"pop_imap_edit")->SetText(std::to_wstring(port).c_str());
            ClickOn(pm, L"okbtn");
            ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }, 60000));
            EXPECT_EQ(TextOf(pm, L"labeltextcheck"), c.text);
            EXPECT_TRUE(Shown(pm, L"labeltextcheck"));
            ClickOn(pm, L"cancelbtn");
        });
        EXPECT_FALSE(Stored(L"cyrus@example.test"));
    }
}

TEST_F(AddAccountTest, BadInputStoresNothing)
{
    enum Outcome
    {
        FormatError,
        PasswordBox,
        CheckFails,
    };
    const struct
    {
        const char* what;
        const wchar_t* address;
        const wchar_t* password;
        const wchar_t* receivePort; // typed over the proposed port when set
        bool enterBeforeLeaving;
        Outcome outcome;
        std::wstring said = L""; // CheckFails: what the check says
    } cases[] = {
        {"blanks only", L"   ", L"pw", nullptr, false, FormatError},
        {"wrong format", L"amara.example.test", L"pw", nullptr, false, FormatError},
        {"empty password", L"amara@example.test", L"", nullptr, false, PasswordBox},
        // Port 0: the protocol's own port, where nothing listens.
        {"port not a number", L"amara@example.test", nullptr, L"x1", false, CheckFails,
         L"Failed to connect to the server: " + Utf8ToWide(servers.Get("MAIL_TLS_HOST"))},
        // No server proposed yet.
        {"Enter before leaving the field", L"amara@example.test", nullptr, nullptr, true, CheckFails,
         L"Failed to connect to the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring password =
            c.password ? c.password : Utf8ToWide(servers.Password("amara@example.test"));
        std::wstring boxText;
        frame_test::BoxDriver box(L"Prompt", frame_test::BoxDriver::ClickAndRead(L"btnOk", &boxText));
        const int r = Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
            if (c.enterBeforeLeaving) {
                TypeInto(pm, L"email_password", password);
                TypeInto(pm, L"email_account", c.address);
                DuiLib::Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
            } else {
                Fill(pm, c.address, password);
                if (c.receivePort) {
                    ClickOn(pm, L"btnexpand");
                    auto* port = static_cast<CEditUI*>(pm.FindControl(L"pop_imap_edit"));
                    port->SetText(L"");
                    TypeInto(pm, L"pop_imap_edit", c.receivePort);
                }
                ClickOn(pm, L"okbtn");
            }
            if (c.outcome == CheckFails) {
                ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }));
            }
            EXPECT_EQ(Shown(pm, L"showerror"), c.outcome == FormatError);
            EXPECT_EQ(TextOf(pm, L"showerror"), L"Email address format is not correct");
            EXPECT_EQ(Shown(pm, L"labeltextcheck"), c.outcome == CheckFails);
            if (c.outcome == CheckFails) {
                EXPECT_EQ(TextOf(pm, L"labeltextcheck"), c.said);
            }
            EXPECT_EQ(TextOf(pm, L"email_account"), c.address);
            ClickOn(pm, L"cancelbtn");
        });
        EXPECT_EQ(r, 2);
        EXPECT_EQ(box.Acted(), c.outcome == PasswordBox);
        if (c.outcome == PasswordBox) {
            EXPECT_EQ(boxText, L"Password cannot be empty");
        }
        EXPECT_TRUE(g_listAccount.empty());
        EXPECT_FALSE(Stored(L"amara@example.test"));
    }
}

TEST_F(AddAccountTest, CancelAndLateResults)
{
    const std::wstring amara = L"amara@example.test";
    const std::wstring password = Utf8ToWide(servers.Password("amara@example.test"));
    // Next, cancel, Next: the checking state again, and the account once.
    int r = Run([&](Dlg& dlg, HWND h, CPaintManagerUI& pm) {
        Fill(pm, amara, password);
        ClickOn(pm, L"okbtn");
        ClickOn(pm, L"cancelcheckbtn");
        EXPECT_EQ(dlg.CheckState(), 3);
        EXPECT_FALSE(Shown(pm, L"loginloading"));
        EXPECT_TRUE(pm.FindControl(L"okbtn")->IsEnabled());
        ClickOn(pm, L"okbtn");
        EXPECT_EQ(dlg.CheckState(), 1);
        EXPECT_TRUE(Shown(pm, L"loginloading"));
        // The engine may still be ending the cancelled check and refuse this
        // one as busy; the user then presses Next again.
        for (int tries = 0; tries < 300 && IsWindow(h); ++tries) {
            ASSERT_TRUE(WaitUntil([&] { return !IsWindow(h) || !Checking(pm); }));
            if (IsWindow(h) && !WaitUntil([h] { return !IsWindow(h); }, 100))
                ClickOn(pm, L"okbtn");
        }
        EXPECT_FALSE(IsWindow(h));
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Listed(amara), 1u);
    // The same address again: already there, closes with 1, no second row.
    r = Run([&](Dlg&, HWND h, CPaintManagerUI& pm) {
        Fill(pm, amara, password);
        ClickOn(pm, L"okbtn");
        EXPECT_TRUE(WaitUntil([h] { return !IsWindow(h); }));
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Listed(amara), 1u);
    // Closed during its check: the check that succeeds anyway still joins the account.
    const std::wstring boris = L"boris@example.test";
    r = Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
        Fill(pm, boris, Utf8ToWide(servers.Password("boris@example.test")));
        ClickOn(pm, L"okbtn");
        ClickOn(pm, L"closebtn");
    });
    EXPECT_EQ(r, 8);
    if (Stored(boris) || WaitUntil([&] { return Stored(boris); }, 5000)) {
        EXPECT_TRUE(WaitUntil([&] { return Listed(boris) == 1; }));
    } else {
        EXPECT_EQ(Listed(boris), 0u);
    }
}

// A listener that takes connections and says nothing until released: a
// security center that has gone silent.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                const int c = accept(m_fd, nullptr, nullptr);
                std::lock_guard<std::mutex> lock(m_lock);
                if (c >= 0)
                    m_held.push_back(c);
            }
        });
    }
    ~SilentListener()
    {
        Release();
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int Port() const { return m_port; }
    bool Accepted()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_held.empty();
    }
    // Ends the held connections: the client's wait fails at once.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int c : m_held) {
            shutdown(c, SHUT_RDWR);
            close(c);
        }
        m_held.clear();
    }

private:
    int m_fd = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_held;
    std::thread m_thread;
};

// A silent security center does not hold the window while it proposes the
// servers; what the user typed before the late answer stays.
TEST_F(AddAccountTest, ASilentCenterDoesNotHoldTheWindow)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    center->SetSafeCenterAddress(L"127.0.0.1:" + std::to_wstring(silent.Port()));
    Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
        TypeInto(pm, L"email_account", L"cyrus@quiet.test");
        ClickOn(pm, L"email_password");
        // Back at once: nothing is proposed while the center is silent.
        EXPECT_TRUE(TextOf(pm, L"smtp_service").empty());
        EXPECT_TRUE(WaitUntil([&] { return silent.Accepted(); }));
        ClickOn(pm, L"btnexpand");
        pm.FindControl(L"pop_imap_service")->SetText(L"mail.typed.test");
        silent.Release();
        EXPECT_TRUE(WaitProposed(pm));
        EXPECT_EQ(TextOf(pm, L"smtp_service"), L"smtp.quiet.test");
        EXPECT_EQ(TextOf(pm, L"pop_imap_service"), L"mail.typed.test");
        ClickOn(pm, L"cancelbtn");
    });
    center->SetSafeCenterAddress(Utf8ToWide(server_));
}

TEST_F(AddAccountTest, LeavingTheFieldAgainKeepsEdits)
{
    Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
        Fill(pm, L"amara@example.test", L"pw");
        auto* server = pm.FindControl(L"pop_imap_service");
        server->SetText(L"my.own.server");
        // Another user part, same domain.
        pm.FindControl(L"email_account")->SetText(L"");
        TypeInto(pm, L"email_account", L"boris@example.test");
        ClickOn(pm, L"email_password");
        EXPECT_EQ(TextOf(pm, L"pop_imap_service"), L"my.own.server");
        // Another domain applies its proposal.
        pm.FindControl(L"email_account")->SetText(L"");
        TypeInto(pm, L"email_account", L"boris@none.test");
        ClickOn(pm, L"email_password");
        EXPECT_TRUE(WaitUntil([&] { return TextOf(pm, L"pop_imap_service") == L"imap.none.test"; }));
        EXPECT_EQ(TextOf(pm, L"smtp_edit"), L"465");
        // The proposed host follows the protocol as the port does; a typed one stays.
        ClickOn(pm, L"btnexpand");
        auto* combo = static_cast<CComboUI*>(pm.FindControl(L"pop3_imap_combo"));
        const struct
        {
            int protocol;
            const wchar_t* typed;
            const wchar_t *host, *port;
        } switches[] = {
            {1, nullptr, L"pop.none.test", L"995"},
            {0, nullptr, L"imap.none.test", L"993"},
            {1, L"mail.typed.test", L"mail.typed.test", L"995"},
            {0, nullptr, L"mail.typed.test", L"993"},
        };
        for (const auto& c : switches) {
            SCOPED_TRACE(testing::Message() << "protocol " << c.protocol);
            if (c.typed)
                server->SetText(c.typed);
            combo->SelectItem(c.protocol);
            EXPECT_EQ(TextOf(pm, L"pop_imap_service"), c.host);
            EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), c.port);
        }
        ClickOn(pm, L"cancelbtn");
    });
}

// The pixels of a control as the window shows it: how many are a strong red,
// and how many are the spinner's blue.
struct SpinnerPixels
{
    int red = 0, blue = 0;
};
SpinnerPixels PixelsOf(HWND h, CControlUI* c)
{
    SpinnerPixels n;
    const std::string shot = (fs::temp_directory_path() / ("spinner_" + std::to_string(getpid()) + ".png")).string();
    if (!DuiLib::Offscreen::Screenshot(h, shot))
        return n;
    cairo_surface_t* s = cairo_image_surface_create_from_png(shot.c_str());
    fs::remove(shot);
    const RECT rc = c->GetPos();
    const int w = cairo_image_surface_get_width(s), ht = cairo_image_surface_get_height(s);
    for (int y = std::max<int>(0, rc.top); y < std::min<int>(ht, rc.bottom); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                           y * cairo_image_surface_get_stride(s));
        for (int x = std::max<int>(0, rc.left); x < std::min<int>(w, rc.right); ++x) {
            const int r = (row[x] >> 16) & 0xFF, g = (row[x] >> 8) & 0xFF, b = row[x] & 0xFF;
            n.red += r > 180 && g < 90 && b < 90;
            n.blue += b > r + 40 && b > g + 20;
        }
    }
    cairo_surface_destroy(s);
    return n;
}

TEST_F(AddAccountTest, ItsStatesLookAsDrawn)
{
    const int r = Run([&](Dlg&, HWND h, CPaintManagerUI& pm) {
        Fill(pm, L"alice@shots.test", L"secret");
        ExpectLooksLike(h, "AddEmail_closed.png");
        ClickOn(pm, L"btnexpand");
        ExpectLooksLike(h, "AddEmail_open.png");
        ClickOn(pm, L"btnretract");
        ClickOn(pm, L"okbtn");
        ASSERT_TRUE(Checking(pm));
        ExpectLooksLike(h, "AddEmail_checking.png");
        // The check's spinner is drawn in blue, never as a red square.
        const SpinnerPixels spinner = PixelsOf(h, pm.FindControl(L"loginloading"));
        EXPECT_EQ(spinner.red, 0);
        EXPECT_GT(spinner.blue, 20);
        ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }));
        ExpectLooksLike(h, "AddEmail_failed.png");
        // Escape does not close it; neither does a caption double click maximise it.
        DuiLib::Offscreen::Key(h, VK_ESCAPE);
        DuiLib::Offscreen::DoubleClick(h, 100, 10);
        WaitUntil([] { return false; }, 50);
        EXPECT_TRUE(IsWindow(h));
        EXPECT_FALSE(IsZoomed(h));
        ClickOn(pm, L"closebtn");
    });
    EXPECT_EQ(r, 8);
}

} // namespace
