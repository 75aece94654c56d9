// Road 1: a new user's first start. The security center's registration
// window comes first; the user registers, adds an IMAP account over TLS and
// a POP3 account through "Email management", receives, quits from the menu
// and starts again: the center account, both accounts and their mail are
// there without another receive.
#include "road/harness/Road.h"

namespace road {
namespace {

class Roads : public Road
{
};

std::string Mail(const std::string& to, const std::string& subject)
{
    return "From: Olivia Sender <olivia@example.test>\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nDate: Tue, 02 May 2017 09:00:00 +0000\r\nMessage-ID: <" + subject +
           "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello from the road.\r\n";
}

TEST_F(Roads, FirstStart)
{
    const MailAccount imap{"uma", true, true}, pop{"yves", false, true};
    Deliver(imap.user, Mail(Address(imap.user), "road1-imap-welcome"));
    Deliver(pop.user, Mail(Address(pop.user), "road1-pop-welcome"));

    ASSERT_TRUE(StartProgram());
    // First use: the registration page of the sign-in window.
    ASSERT_TRUE(Step("registration-window", WaitControl("SafeMailWnd", "zennort_account1", 30000).has_value(),
                     "no registration page at the first start"));
    Shot("registration");
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_account1", CenterUser()));
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_phonenum", "13900005555"));
    ASSERT_TRUE(Click("SafeMailWnd", "btnsendcode"));
    ASSERT_TRUE(Step("verification-code", WaitText("SafeMailWnd", "Verification code sent"),
                     "no word that the code was sent"));
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_code", "246810"));
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_pwd2", CenterPassword()));
    ASSERT_TRUE(Click("SafeMailWnd", "btnnext"));
    ASSERT_TRUE(Step("registered",
                     WaitText("SafeMailWnd", "your account creation is successful", 30000) &&
                         Center().FindAccount(CenterUser()) != nullptr,
                     "the center has no account " + CenterUser()));
    Shot("registered");
    ASSERT_TRUE(Click("SafeMailWnd", "btnok"));
    ASSERT_TRUE(WaitWindowGone("SafeMailWnd", 30000));
    ASSERT_TRUE(Step("signed-in", WaitText("Zennort", "Enabled security protection", 30000),
                     "the main window does not show the protection on"));

    // A first try on a port where nothing listens: the window says so.
    ASSERT_TRUE(MenuItem("menu_Mail_Manage"));
    ASSERT_TRUE(Click("EmailAddressManagerWnd", "new_Accountbtn"));
    ASSERT_TRUE(Fill("EmailConfig", "email_account", Address(imap.user)));
    ASSERT_TRUE(Fill("EmailConfig", "email_password", Password(imap.user)));
    ASSERT_TRUE(Click("EmailConfig", "btnexpand"));
    ASSERT_TRUE(WaitFor([&] {
        auto w = FindWindow("EmailConfig");
        const Control* p = w ? w->Find("pop_imap_edit") : nullptr;
        return p && p->text == "993";
    }));
    ASSERT_TRUE(Fill("EmailConfig", "pop_imap_service", Env("MAIL_TLS_HOST")));
    ASSERT_TRUE(Fill("EmailConfig", "pop_imap_edit", "1"));
    ASSERT_TRUE(Click("EmailConfig", "okbtn"));
    const std::string refused = "Failed to connect to the server: " + Env("MAIL_TLS_HOST");
    const bool told = WaitText("EmailConfig", refused, 30000);
    Shot("check-failed");
    Step("check-says-cause", told, "the add window does not say \"" + refused + "\"");
    ASSERT_TRUE(Click("EmailConfig", "cancelbtn"));
    ASSERT_TRUE(WaitWindowGone("EmailConfig"));

    // Two accounts through the windows.
    ASSERT_TRUE(Step("add-imap-tls", AddAccountThroughWindows(imap), "the IMAP account was not added"));
    ASSERT_TRUE(Step("add-pop3", AddAccountThroughWindows(pop), "the POP3 account was not added"));
    Shot("accounts");
    // OK checks the accounts with the values the manager shows and closes it.
    ASSERT_TRUE(Click("EmailAddressManagerWnd", "okbtn"));
    const std::string prompt = WaitPrompt(8000);
    if (!Step("manager-ok", prompt.empty() && WaitWindowGone("EmailAddressManagerWnd", 20000),
              "OK in Email management answered \"" + prompt + "\"")) {
        if (!prompt.empty()) {
            ASSERT_TRUE(AnswerPrompt("btnOk"));
        }
        ASSERT_TRUE(Click("EmailAddressManagerWnd", "closebtn"));
        ASSERT_TRUE(WaitWindowGone("EmailAddressManagerWnd"));
    }

    // Receive: both accounts' mail in "All inbox".
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("All inbox"));
    const bool received =
        WaitMailListShows("road1-imap-welcome", 60000) && WaitMailListShows("road1-pop-welcome");
    Shot("received");
    Step("receive", received, "the inbox rows do not show both mails");

    // The question of Quit stays above the main window, without a taskbar
    // entry of its own, and the main window takes no click while it is
    // asked: Write clicked under it opens nothing (the clicks reach the
    // program in order, so Cancel's answer comes after Write's would have).
    ASSERT_TRUE(MenuItem("menu_Quit"));
    ASSERT_FALSE(WaitPrompt().empty());
    {
        const auto prompt = PromptWindow();
        ASSERT_TRUE(prompt.has_value());
        const auto hints = Hints(prompt->title);
        Step("quit-question-owned", hints && hints->ownerTitle == "Zennort" && hints->skipTaskbar,
             hints ? "the question stays above \"" + hints->ownerTitle + "\"" +
                         (hints->skipTaskbar ? "" : " and has a taskbar entry")
                   : "X has no window \"" + prompt->title + "\"");
        auto write = WaitControl("Zennort", "btnmailwrite", 2000);
        ASSERT_TRUE(write.has_value());
        ClickAt(write->box.cx(), write->box.cy());
        // A compose window opened by that click lies over the question.
        const bool answered = AnswerPrompt("btnCancel");
        bool composing = false;
        for (const Window& w : Windows())
            composing = composing || (w.shown && w.cls == "WriteWnd");
        if (!Step("quit-question-modal", answered && !composing,
                  "Write under the question opened a compose window" +
                      std::string(answered ? "" : " over it, and the question went unanswered")))
            return; // the rest of the road needs the question answered and no compose window
    }
    ASSERT_TRUE(MenuItem("menu_Quit"));
    ASSERT_FALSE(WaitPrompt().empty());
    Shot("quit-question");
    ASSERT_TRUE(AnswerPrompt("btnOk"));
    ASSERT_TRUE(Step("quit", WaitProgramEnd(30000) == 0, "the program did not end with 0"));
    Step("quit-unmounted", WaitFor([&] { return Mounts().empty(); }, 10000), "the volume stays mounted");

    // The next start: the remembered account asks for its password only, and
    // everything is there before any receive.
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(Step("remembered",
                     WaitControl("SafeMailWnd", "zennort_password", 30000).has_value() &&
                         WaitText("SafeMailWnd", CenterUser(), 5000),
                     "the sign-in page does not offer " + CenterUser()));
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_password", CenterPassword()));
    Key("Return");
    ASSERT_TRUE(WaitWindowGone("SafeMailWnd", 30000));
    const bool trees = WaitText("Zennort", "(uma)") && WaitText("Zennort", "(yves)");
    Step("restart-accounts", trees, "the mailbox tree does not list both accounts");
    ASSERT_TRUE(ClickTreeRow("All inbox"));
    const bool kept = WaitMailListShows("road1-imap-welcome") && WaitMailListShows("road1-pop-welcome");
    Shot("restarted");
    Step("restart-mail", kept, "the received mail is not listed after the restart");

    ASSERT_TRUE(MenuItem("menu_Quit"));
    ASSERT_TRUE(AnswerPrompt("btnOk"));
    EXPECT_EQ(WaitProgramEnd(30000), 0);
}

} // namespace
} // namespace road
