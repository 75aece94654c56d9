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

// A listener that takes connections and says nothing until released: a
// security center that has gone silent.
class SilentListener
{
public:
    // Port 0 lets the system pick a free port, and getsockname reads it back into m_port. If bind,
    // listen or getsockname fails, m_port stays 0, so the tests assert that Port() is not 0 before
    // relying on it.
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
                // Waiting at most 50 ms at a time lets the thread notice m_stop; a plain accept
                // with no client would block, and the destructor's join would never return.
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
        // Joined before the descriptor is closed, so the thread never polls a number the system
        // may have given to something else.
        m_thread.join();
        close(m_fd);
    }
    int Port() const { return m_port; }
    // Tells whether a connection is held now, not whether one ever came: Release() makes it false
    // again. A test can thus release the first connection and wait here for a second.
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
        // Forgets the closed descriptors; a second Release(), such as the one in the destructor,
        // would otherwise close numbers that may by then belong to other sockets.
        m_held.clear();
    }

private:
    int m_fd = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_held;
    std::thread m_thread;
};

// Drives the dialog by script and also judges the outcome from outside it, by the program's
// account list, the database file and the engine's mail list.
class AddAccountTest : public AccountWindowTest
{
protected:
    // Makes a new dialog for each call. The tests expect 1 when the account was added or already
    // there, 2 after cancelbtn, 8 after closebtn, and 0 when the script returns with the window
    // still open. An ASSERT in the script leaves the script only; the checks after Run still
    // execute.
    int Run(const std::function<void(Dlg&, HWND, CPaintManagerUI&)>& script)
    {
        Dlg dlg(nullptr);
        return RunModal<Dlg>(dlg, L"AddEmailAddressWnd",
                             [&](Dlg& d, HWND h) { script(d, h, d.GetPaintManager()); });
    }
    // Reads the state from the Next button, which is disabled while a check runs. The window has
    // to exist: waits that may end with it closing test IsWindow first.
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
        // Opens the file on its own, so the answer comes from what was written and not from the
        // list the program keeps in memory.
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
        // The address goes in first because the click on the password field takes the focus off it
        // and so starts the proposal. An address without '@', such as amara.example.test, gets
        // none, so there is nothing to wait for.
        TypeInto(pm, L"email_account", address);
        TypeInto(pm, L"email_password", password);
        if (address.find(L'@') != std::wstring::npos)
            EXPECT_TRUE(WaitProposed(pm));
    }
    static bool WaitProposed(CPaintManagerUI& pm)
    {
        // The send server stands for the whole proposal, since tests fill the receive fields
        // early. If an earlier proposal has already filled it, the wait ends at once, so this
        // detects just the first one in a window.
        return WaitUntil([&] { return !TextOf(pm, L"smtp_service").empty(); });
    }
    // Address and password, a silent receive server, Next: true once the
    // check is connected to the server and waits for its answer.
    static bool CheckOnSilentServer(CPaintManagerUI& pm, SilentListener& silent)
    {
        // Fill returns after the proposal has landed, and only then is the receive server
        // replaced. The listener speaks no protocol, so the made-up password is never judged; the
        // check hangs until Release() ends the connection.
        Fill(pm, L"amara@example.test", L"pw");
        pm.FindControl(L"pop_imap_service")->SetText(L"127.0.0.1");
        pm.FindControl(L"pop_imap_edit")->SetText(std::to_wstring(silent.Port()).c_str());
        ClickOn(pm, L"okbtn");
        return WaitUntil([&] { return silent.Accepted(); });
    }
    // A choice in the open manual-setup area.
    enum Choice
    {
        Nothing,
        PickPop3,
        ReceiveTlsOff,
        SendTlsOff,
        TypeHost, // mail.typed.test
        TypePort, // 2000
    };
    static void Choose(CPaintManagerUI& pm, Choice choice)
    {
        switch (choice) {
        case Nothing:
            break;
        case PickPop3:
            static_cast<CComboUI*>(pm.FindControl(L"pop3_imap_combo"))->SelectItem(1);
            break;
        case ReceiveTlsOff:
            // btnsslopen is the button visible while TLS is on, so the click turns it off. The
            // area has to be open and TLS still on; the same goes for btnsslopensmtp.
            ClickOn(pm, L"btnsslopen");
            break;
        case SendTlsOff:
            ClickOn(pm, L"btnsslopensmtp");
            break;
        case TypeHost:
            pm.FindControl(L"pop_imap_service")->SetText(L"");
            TypeInto(pm, L"pop_imap_service", L"mail.typed.test");
            break;
        case TypePort:
            pm.FindControl(L"pop_imap_edit")->SetText(L"");
            TypeInto(pm, L"pop_imap_edit", L"2000");
            break;
        }
    }
};

// The cases share one engine and one account list, and their order matters: amara comes first and
// has to stay current after boris joins, and the refused cyrus must change nothing.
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
    // Copies the list at the moment of each call, so the entry shows whether the new account had
    // already joined when the tab was told. For boris the copy holds amara and boris, and back()
    // is boris.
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
        // Put on the server before the dialog runs, with the case's name in the subject, so the
        // arrival awaited at the end cannot be confused with a message of another case.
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
                // Right for the one case that opens the area, which picks POP3; an IMAP case with
                // the area open would show IMAPS_PORT here.
                EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), Utf8ToWide(servers.Get("POP3S_PORT")));
            }
            ClickOn(pm, L"okbtn");
            EXPECT_TRUE(Shown(pm, L"loginloading"));
            EXPECT_EQ(TextOf(pm, L"labeltextcheck"), L"Are validation...");
            EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"labeltextcheck"))->GetTextColor(), 0xFF666666u);
            if (c.rightPassword) {
                // A successful check closes the window by itself, so the script returns here and
                // touches none of its controls again.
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
        // One signature serves both new mail and replies, so the two pointers carry the same Id.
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
        // Declared outside the script, so the fake server outlives the dialog that talks to it.
        // The optional is filled for the silent server alone, which leaves the other cases with
        // the usual network wait.
        std::optional<ShortNetworkWait> shortWait;
        std::unique_ptr<ScriptedMailServer> fake;
        // Stays 1 for the closed-port case: its server is Dovecot with an empty portName, so none
        // of the branches below changes it.
        int port = 1;
        if (c.server == Chain) {
            // Repeats the tag in front of the first space, so a1 LOGIN u p is answered with a1 OK
            // done. The fake accepts whatever it is told, which leaves the certificate as the
            // reason to fail.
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
            // The IMAPS port serves the wrong-password case. The POP3S port with IMAP still chosen
            // gives the wrong-protocol one: TLS works, but the greeting is not IMAP's.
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
            // Twice the default bound of 30 seconds, as the silent case ends only when the
            // engine's own wait runs out.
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
        FieldError, // said before any check, the area opened on the field
        CheckFails,
    };
    const std::wstring portText = L"Port must be a number from 1 to 65535";
    const std::wstring serverText = L"Enter address of server";
    const struct
    {
        const char* what;
        const wchar_t* address;
        // nullptr stands for the account's real password, so that the bad server or port is the
        // only thing wrong; an empty string is an empty password.
        const wchar_t* password;
        const wchar_t* field; // typed over the proposed server or port when set, the area then closed
        const wchar_t* typed;
        Outcome outcome;
        std::wstring said = L""; // PortError, CheckFails: what the window says
    } cases[] = {
        {"blanks only", L"   ", L"pw", nullptr, nullptr, FormatError},
        {"wrong format", L"amara.example.test", L"pw", nullptr, nullptr, FormatError},
        {"empty password", L"amara@example.test", L"", nullptr, nullptr, PasswordBox},
        {"port not a number", L"amara@example.test", nullptr, L"pop_imap_edit", L"x1", FieldError, portText},
        {"port 0", L"amara@example.test", nullptr, L"pop_imap_edit", L"0", FieldError, portText},
        {"send port too large", L"amara@example.test", nullptr, L"smtp_edit", L"70000", FieldError, portText},
        {"receive server emptied", L"amara@example.test", nullptr, L"pop_imap_service", L"", FieldError,
         serverText},
        {"send server blanks", L"amara@example.test", nullptr, L"smtp_service", L"  ", FieldError, serverText},
        {"unknown server", L"amara@example.test", nullptr, L"pop_imap_service", L"no.such.host.invalid",
         CheckFails, L"Failed to connect to the server: no.such.host.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring password =
            c.password ? c.password : Utf8ToWide(servers.Password("amara@example.test"));
        std::wstring boxText;
        // Armed before the dialog runs, since the prompt comes up within the click on Next. A new
        // driver per case lets Acted() speak for that case alone.
        frame_test::BoxDriver box(L"Prompt", frame_test::BoxDriver::ClickAndRead(L"btnOk", &boxText));
        const int r = Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
            Fill(pm, c.address, password);
            if (c.field) {
                ClickOn(pm, L"btnexpand");
                pm.FindControl(c.field)->SetText(L"");
                TypeInto(pm, c.field, c.typed);
                // Closed again so that the field is hidden at Next. If it is visible afterwards,
                // the window itself opened the area to show the faulty entry, which FieldError
                // expects and CheckFails does not.
                ClickOn(pm, L"btnretract");
            }
            ClickOn(pm, L"okbtn");
            if (c.outcome == CheckFails) {
                ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }));
            }
            EXPECT_EQ(Shown(pm, L"showerror"), c.outcome == FormatError);
            // Compared in each case, not just for FormatError: the text is there even while the
            // control is hidden, and only its visibility changes.
            EXPECT_EQ(TextOf(pm, L"showerror"), L"Email address format is not correct");
            EXPECT_EQ(Shown(pm, L"labeltextcheck"), c.outcome == CheckFails || c.outcome == FieldError);
            if (c.outcome == CheckFails || c.outcome == FieldError) {
                EXPECT_EQ(TextOf(pm, L"labeltextcheck"), c.said);
            }
            EXPECT_FALSE(Shown(pm, L"loginloading"));
            EXPECT_EQ(TextOf(pm, L"email_account"), c.address);
            if (c.field) {
                EXPECT_EQ(Shown(pm, c.field), c.outcome == FieldError);
                EXPECT_EQ(TextOf(pm, c.field), c.typed);
            }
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

// Follows one account through a cancelled check and a repeat, then a second whose window closes
// too early. The parts build on each other: the repeat needs amara stored by the first run.
TEST_F(AddAccountTest, CancelAndLateResults)
{
    const std::wstring amara = L"amara@example.test";
    const std::wstring password = Utf8ToWide(servers.Password("amara@example.test"));
    // Next, cancel, Next: the checking state again, and the account once.
    int r = Run([&](Dlg& dlg, HWND h, CPaintManagerUI& pm) {
        Fill(pm, amara, password);
        ClickOn(pm, L"okbtn");
        ClickOn(pm, L"cancelcheckbtn");
        // State 3 is a cancelled check, 1 a running one. The window is ready again at once,
        // without waiting for the cancelled check to end.
        EXPECT_EQ(dlg.CheckState(), 3);
        EXPECT_FALSE(Shown(pm, L"loginloading"));
        EXPECT_TRUE(pm.FindControl(L"okbtn")->IsEnabled());
        ClickOn(pm, L"okbtn");
        EXPECT_EQ(dlg.CheckState(), 1);
        EXPECT_TRUE(Shown(pm, L"loginloading"));
        // It waits for the cancelled check to end.
        EXPECT_TRUE(WaitUntil([h] { return !IsWindow(h); })) << WideToUtf8(TextOf(pm, L"labeltextcheck"));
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
    // How far the check gets after the close is a matter of timing, so either end is accepted as
    // long as the two agree: stored means listed once, not stored within 5 seconds means not
    // listed.
    if (Stored(boris) || WaitUntil([&] { return Stored(boris); }, 5000)) {
        EXPECT_TRUE(WaitUntil([&] { return Listed(boris) == 1; }));
    } else {
        EXPECT_EQ(Listed(boris), 0u);
    }
}


// Next before the servers are proposed checks the proposed ones: the window
// asks for them if the address field was never left, and waits for them.
TEST_F(AddAccountTest, NextWaitsForTheProposal)
{
    const struct
    {
        const char* what;
        const char* user;
        bool silentCenter; // the proposal is on its way at Next
        bool cancelled;    // the wait is cancelled: nothing is checked
    } cases[] = {
        {"Enter before leaving the address field", "amara@example.test", false, false},
        {"Next while the proposal is on its way", "boris@example.test", true, false},
        {"the wait cancelled", "cyrus@example.test", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring address = Utf8ToWide(c.user);
        SilentListener silent;
        ASSERT_NE(silent.Port(), 0);
        if (c.silentCenter)
            center->SetSafeCenterAddress(L"127.0.0.1:" + std::to_wstring(silent.Port()));
        const int r = Run([&](Dlg& dlg, HWND h, CPaintManagerUI& pm) {
            // The password goes in before the address here, so the address field still has the
            // focus when Return is pressed, unless the case moves it away first.
            TypeInto(pm, L"email_password", Utf8ToWide(servers.Password(c.user)));
            TypeInto(pm, L"email_account", address);
            if (c.silentCenter) {
                ClickOn(pm, L"email_password");
                // The held connection proves the request is on its way before Return is pressed;
                // without it the case could turn into the first one.
                ASSERT_TRUE(WaitUntil([&] { return silent.Accepted(); }));
            }
            DuiLib::Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
            if (c.silentCenter) {
                EXPECT_EQ(dlg.CheckState(), 1);
                EXPECT_TRUE(Shown(pm, L"loginloading"));
                EXPECT_TRUE(TextOf(pm, L"smtp_service").empty());
                if (c.cancelled)
                    ClickOn(pm, L"cancelcheckbtn");
                // The center answers nothing: the preset is proposed.
                center->SetSafeCenterAddress(Utf8ToWide(server_));
                silent.Release();
            }
            if (c.cancelled) {
                // The late proposal still fills the fields, but it must not start the check the
                // user has called off: the state stays 3.
                ASSERT_TRUE(WaitProposed(pm));
                EXPECT_EQ(dlg.CheckState(), 3);
                EXPECT_FALSE(Checking(pm));
                EXPECT_FALSE(Shown(pm, L"loginloading"));
                ClickOn(pm, L"cancelbtn");
                return;
            }
            // Ends on failure as well as on success, so a failed check reports its text at once
            // instead of running to the bound. IsWindow comes first because Checking needs living
            // controls.
            ASSERT_TRUE(WaitUntil([&] { return !IsWindow(h) || !Checking(pm); }, 60000));
            EXPECT_FALSE(IsWindow(h)) << WideToUtf8(TextOf(pm, L"labeltextcheck"));
        });
        center->SetSafeCenterAddress(Utf8ToWide(server_));
        EXPECT_EQ(r, c.cancelled ? 2 : 1);
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = address;
        // Stored exactly when not cancelled: the two booleans have to differ. The call also fills
        // the row, whose server is compared next.
        EXPECT_NE(db.GetAccount(row), c.cancelled);
        if (!c.cancelled)
            EXPECT_EQ(row.aPop3IMAP, Utf8ToWide(servers.Get("MAIL_TLS_HOST")));
    }
}

// A silent security center does not hold the window while it proposes the
// servers; what the user typed before the late answer stays.
TEST_F(AddAccountTest, ASilentCenterDoesNotHoldTheWindow)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    center->SetSafeCenterAddress(L"127.0.0.1:" + std::to_wstring(silent.Port()));
    Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
        // The presets cover example.test alone, so for quiet.test the proposal is made from the
        // domain: smtp.quiet.test.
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
    // The listener ends with this test, but the engine lives until TearDown and must not keep its
    // address.
    center->SetSafeCenterAddress(Utf8ToWide(server_));
}

// What the user types while a check runs starts no other check: Next stays
// off and the check's state shows until the check ends.
TEST_F(AddAccountTest, TypingDuringACheckStartsNoOther)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Run([&](Dlg& dlg, HWND, CPaintManagerUI& pm) {
        ASSERT_TRUE(CheckOnSilentServer(pm, silent));
        for (const wchar_t* field : {L"email_password", L"email_account"}) {
            SCOPED_TRACE(WideToUtf8(field));
            TypeInto(pm, field, L"x");
            EXPECT_TRUE(Checking(pm));
            EXPECT_TRUE(Shown(pm, L"loginloading"));
            EXPECT_TRUE(Shown(pm, L"labeltextcheck"));
            EXPECT_EQ(TextOf(pm, L"labeltextcheck"), L"Are validation...");
            // Return is another way to Next, so the disabled button alone would not prove that no
            // second check starts.
            DuiLib::Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
            EXPECT_EQ(dlg.CheckState(), 1);
            EXPECT_TRUE(Checking(pm));
        }
        silent.Release();
        ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }, 60000));
        EXPECT_FALSE(Shown(pm, L"loginloading"));
        EXPECT_NE(TextOf(pm, L"labeltextcheck"), L"Are validation...");
        // Once it ended, an edit makes Next ready again.
        TypeInto(pm, L"email_password", L"y");
        EXPECT_FALSE(Checking(pm));
        EXPECT_FALSE(Shown(pm, L"labeltextcheck"));
        ClickOn(pm, L"cancelbtn");
    });
}

// Next after a cancelled check waits for that check to end: the engine takes
// one check at a time, and refused the next one as busy, which the window
// said was a wrong password.
TEST_F(AddAccountTest, NextAfterACancelWaitsForItsEnd)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Run([&](Dlg& dlg, HWND, CPaintManagerUI& pm) {
        ASSERT_TRUE(CheckOnSilentServer(pm, silent));
        ClickOn(pm, L"cancelcheckbtn");
        ClickOn(pm, L"okbtn");
        EXPECT_EQ(dlg.CheckState(), 1);
        // The cancelled check ends; the next one asks the server itself.
        silent.Release();
        // Release() has emptied the list of held connections, so one found here is new and was
        // made by the second check.
        ASSERT_TRUE(WaitUntil([&] { return silent.Accepted(); })) << WideToUtf8(TextOf(pm, L"labeltextcheck"));
        EXPECT_TRUE(Checking(pm));
        EXPECT_EQ(TextOf(pm, L"labeltextcheck"), L"Are validation...");
        silent.Release();
        ASSERT_TRUE(WaitUntil([&] { return !Checking(pm); }, 60000));
        EXPECT_NE(TextOf(pm, L"labeltextcheck"), L"Email address or password error!");
        // The message has to name the server: this failure comes from the cut connection and not
        // from an engine that was busy.
        EXPECT_NE(TextOf(pm, L"labeltextcheck").find(L"127.0.0.1"), std::wstring::npos);
        ClickOn(pm, L"cancelbtn");
    });
}

// What the user chose in the manual-setup area while the proposal was on its
// way stays; the fields the proposal fills are those of the protocol and TLS
// then shown.
TEST_F(AddAccountTest, EarlyChoicesOutliveALateProposal)
{
    {
        // Replaces the file written by SetUp. The inner block closes the stream, so the text is on
        // disk before a dialog needs it.
        std::ofstream out(m_dir / "EmailAddressSetting.xml");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EmailAddressSettings>\n";
        // Apart from their names the two domains differ only in the preferred protocol, taken from
        // the first letter: popfirst.test gets IsUsePOP3 true. The six ports are all different, so
        // a port alone tells protocol and TLS: 1993 and 1143 for IMAP with and without, 1995 and
        // 1110 for POP3, 1465 and 1025 for sending.
        for (const char* d : {"imapfirst.test", "popfirst.test"})
            out << "<EmailServerSetting><Domain>" << d << "</Domain><IMAPServer>imap." << d
                << "</IMAPServer><IMAPSSLPort>1993</IMAPSSLPort><IMAPPort>1143</IMAPPort><POP3Server>pop." << d
                << "</POP3Server><POP3SSLPort>1995</POP3SSLPort><POP3Port>1110</POP3Port><SMTPServer>smtp." << d
                << "</SMTPServer><SMTPSSLPort>1465</SMTPSSLPort><SMTPPort>1025</SMTPPort>"
                << "<IsSSLReceive>true</IsSSLReceive><IsUsePOP3>" << (d[0] == 'p' ? "true" : "false")
                << "</IsUsePOP3><IsSSLSend>true</IsSSLSend></EmailServerSetting>\n";
        out << "</EmailAddressSettings>\n";
    }
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    // The engine stays pointed at this one listener through the cases. Release() empties it each
    // time, so Accepted() in the next case waits for that case's own request.
    center->SetSafeCenterAddress(L"127.0.0.1:" + std::to_wstring(silent.Port()));
    const struct
    {
        const char* what;
        const wchar_t* address;
        Choice early;
        const wchar_t* protocol;
        bool tls;
        const wchar_t *host, *port;
        bool sendTls;
        const wchar_t* sendPort;
    } cases[] = {
        {"nothing changed", L"ann@popfirst.test", Nothing, L"POP3", true, L"pop.popfirst.test", L"1995", true,
         L"1465"},
        {"protocol changed early", L"ann@imapfirst.test", PickPop3, L"POP3", true, L"pop.imapfirst.test", L"1995",
         true, L"1465"},
        {"receive TLS changed early", L"ann@popfirst.test", ReceiveTlsOff, L"POP3", false, L"pop.popfirst.test",
         L"1110", true, L"1465"},
        {"send TLS changed early", L"ann@popfirst.test", SendTlsOff, L"POP3", true, L"pop.popfirst.test", L"1995",
         false, L"1025"},
        // A typed receive field was meant for the protocol and TLS shown.
        {"host typed early", L"ann@popfirst.test", TypeHost, L"IMAP", true, L"mail.typed.test", L"1993", true,
         L"1465"},
        {"port typed early", L"ann@popfirst.test", TypePort, L"IMAP", true, L"imap.popfirst.test", L"2000", true,
         L"1465"},
    };
    // The window starts on IMAP with TLS. For popfirst.test an untouched window moves to POP3 and
    // 1995, and with receive TLS off to 1110. Once a host or port has been typed the protocol
    // stays IMAP: the typed host gets port 1993, and the typed port 2000 gets imap.popfirst.test.
    // The send side follows its own TLS switch, 1465 or 1025.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&](Dlg&, HWND, CPaintManagerUI& pm) {
            TypeInto(pm, L"email_account", c.address);
            ClickOn(pm, L"email_password");
            ASSERT_TRUE(WaitUntil([&] { return silent.Accepted(); }));
            ClickOn(pm, L"btnexpand");
            Choose(pm, c.early);
            // If the proposal were already there, the choice would not be an early one and the
            // case would prove nothing.
            ASSERT_TRUE(TextOf(pm, L"smtp_service").empty()) << "the proposal came too early";
            silent.Release();
            ASSERT_TRUE(WaitProposed(pm));
            EXPECT_EQ(TextOf(pm, L"pop3_imap_combo"), c.protocol);
            EXPECT_EQ(Shown(pm, L"btnsslopen"), c.tls);
            // The two buttons take turns: btnsslopen shows while TLS is on, btnsslclose while it
            // is off. Checking both catches a window that shows neither or both.
            EXPECT_NE(Shown(pm, L"btnsslclose"), c.tls);
            EXPECT_EQ(TextOf(pm, L"pop_imap_service"), c.host);
            EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), c.port);
            EXPECT_EQ(Shown(pm, L"btnsslopensmtp"), c.sendTls);
            EXPECT_EQ(TextOf(pm, L"smtp_edit"), c.sendPort);
            ClickOn(pm, L"cancelbtn");
        });
    }
    center->SetSafeCenterAddress(Utf8ToWide(server_));
}

// Closing the manual-setup area and opening it again keeps what was chosen
// there, and Next checks and stores those choices.
TEST_F(AddAccountTest, TheClosedAreaKeepsItsChoices)
{
    const struct
    {
        const char* what;
        const char* user;
        std::vector<Choice> choices;
        const wchar_t* protocol;
        // An empty name means the typed 2000 is expected. It must not be null, because its first
        // character is read to tell the two apart.
        const char* portName; // the receive port shown: a server's, or typed
        bool tls, sendTls;
        bool next; // the choices work on the test servers: Next adds the account
    } cases[] = {
        {"POP3 and a port typed", "amara@example.test", {PickPop3, TypePort}, L"POP3", "", true, true, false},
        {"receive TLS off", "amara@example.test", {ReceiveTlsOff}, L"IMAP", "IMAP_PORT", false, true, true},
        {"send TLS off", "boris@example.test", {SendTlsOff}, L"IMAP", "IMAPS_PORT", true, false, true},
    };
    // amara is used twice, which works because the first case never presses Next and so stores
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring address = Utf8ToWide(c.user);
        const int r = Run([&](Dlg&, HWND h, CPaintManagerUI& pm) {
            Fill(pm, address, Utf8ToWide(servers.Password(c.user)));
            ClickOn(pm, L"btnexpand");
            for (Choice choice : c.choices)
                Choose(pm, choice);
            // Closing and reopening is the step under test: a window that reset the fields on
            // either would show the proposed port again, for example IMAPS_PORT in place of
            // IMAP_PORT.
            ClickOn(pm, L"btnretract");
            ClickOn(pm, L"btnexpand");
            EXPECT_EQ(TextOf(pm, L"pop3_imap_combo"), c.protocol);
            EXPECT_EQ(TextOf(pm, L"pop_imap_edit"), *c.portName ? Utf8ToWide(servers.Get(c.portName)) : L"2000");
            EXPECT_EQ(Shown(pm, L"btnsslopen"), c.tls);
            EXPECT_EQ(Shown(pm, L"btnsslopensmtp"), c.sendTls);
            EXPECT_EQ(TextOf(pm, L"smtp_edit"), Utf8ToWide(servers.Get(c.sendTls ? "SMTPS_PORT" : "SMTP_PORT")));
            ClickOn(pm, L"btnretract");
            if (!c.next)
                return;
            ClickOn(pm, L"okbtn");
            ASSERT_TRUE(WaitUntil([&] { return !IsWindow(h) || !Checking(pm); }, 60000));
            EXPECT_FALSE(IsWindow(h)) << WideToUtf8(TextOf(pm, L"labeltextcheck"));
        });
        // With next false the script returns with the window open, and 0 is expected as the
        // result.
        EXPECT_EQ(r, c.next ? 1 : 0);
        if (!c.next)
            continue;
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = address;
        if (!db.GetAccount(row)) {
            ADD_FAILURE() << "not stored";
            continue;
        }
        EXPECT_EQ(row.aIsPop3IMAPSSL, c.tls);
        EXPECT_EQ(row.aIsSmtpSSL, c.sendTls);
    }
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
        // WaitProposed would return at once here, as the send server is still filled from
        // example.test, so the wait is for the new host itself. none.test has no preset, and its
        // host is made from the domain.
        EXPECT_TRUE(WaitUntil([&] { return TextOf(pm, L"pop_imap_service") == L"imap.none.test"; }));
        EXPECT_EQ(TextOf(pm, L"smtp_edit"), L"465");
        // The proposed host follows the protocol as the port does; a typed one stays.
        ClickOn(pm, L"btnexpand");
        auto* combo = static_cast<CComboUI*>(pm.FindControl(L"pop3_imap_combo"));
        // The rows run in order on one window and build on each other. The proposed host changes
        // with the protocol, from pop.none.test to imap.none.test; the third row types a host,
        // which then stays through the fourth while the port still goes from 995 to 993. A null
        // typed leaves the field as it is.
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
// Takes a screenshot of the whole window and counts inside the control's rectangle. When no
// screenshot could be made both counts are 0, which the caller still notices because it asks for
// more than 20 blue pixels.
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
    // Clipped to the image, so a control reaching past an edge cannot lead to reads outside the
    // pixel data.
    for (int y = std::max<int>(0, rc.top); y < std::min<int>(ht, rc.bottom); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                           y * cairo_image_surface_get_stride(s));
        for (int x = std::max<int>(0, rc.left); x < std::min<int>(w, rc.right); ++x) {
            const int r = (row[x] >> 16) & 0xFF, g = (row[x] >> 8) & 0xFF, b = row[x] & 0xFF;
            // Each comparison adds 0 or 1. A pixel of 200, 40, 40 counts as red; 40, 120, 220
            // counts as blue, as 220 is above both 80 and 140; the grey 102, 102, 102 counts as
            // neither.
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
        // shots.test has no preset, and the check made for it is expected to fail, which leads to
        // the last picture.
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
        // The condition is never true on purpose: this pumps the loop for 50 ms, so a close or a
        // maximise set off by the two inputs has time to happen before the window is looked at.
        // The result is not needed.
        WaitUntil([] { return false; }, 50);
        EXPECT_TRUE(IsWindow(h));
        EXPECT_FALSE(IsZoomed(h));
        ClickOn(pm, L"closebtn");
    });
    // 8 is the result of closebtn, which also shows that Escape had not ended the loop with
    // another one.
    EXPECT_EQ(r, 8);
}

} // namespace
