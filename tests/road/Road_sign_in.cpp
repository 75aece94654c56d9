// Road 7: a returning user signs in while the security center answers with
// an error, and later while it lists none of the user's mail accounts. The
// first gets the user in with the remembered password; the second leaves the
// account and its mail on this machine, shown once the user signs out.
#include "road/harness/Road.h"

namespace road {
namespace {

class SignInRoad : public Road
{
protected:
    void Quit()
    {
        ASSERT_TRUE(MenuItem("menu_Quit"));
        ASSERT_TRUE(AnswerPrompt("btnOk"));
        ASSERT_EQ(WaitProgramEnd(30000), 0);
    }
};

TEST_F(SignInRoad, SignIn)
{
    const std::string user = "vera", subject = "road7 kept mail";
    PrepareSignedIn({{user, true, false}});
    ASSERT_FALSE(HasFailure());
    Deliver(user, "From: Otto <otto@example.test>\r\nTo: vera@example.test\r\nSubject: " + subject +
                      "\r\nContent-Type: text/plain\r\n\r\nstill here\r\n");
    // The first sign-in remembers the password.
    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    ASSERT_TRUE(WaitMailListShows(subject, 60000));
    Quit();

    // The center fails its answer (a 5xx): the remembered password lets the
    // user in to the mail on this machine.
    Center().Script("A0201", SecurityCenterPeer::Answer::Close);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitControl("SafeMailWnd", "zennort_password", 30000));
    ASSERT_TRUE(Fill("SafeMailWnd", "zennort_password", CenterPassword()));
    Key("Return");
    const bool in = WaitWindowGone("SafeMailWnd", 30000);
    std::string said;
    if (!in) {
        if (auto w = FindWindow("SafeMailWnd"))
            said = w->Text();
    }
    Shot("center-failing");
    if (Step("center-failing-signs-in", in, "the sign-in window stays and says: " + said)) {
        ASSERT_TRUE(ClickTreeRow("Inbox"));
        Step("center-failing-mail", WaitMailListShows(subject), "the local mail is not listed");
        Quit();
    } else {
        ASSERT_TRUE(Click("SafeMailWnd", "closebtn"));
        ASSERT_TRUE(AnswerPrompt("btnOk"));
        ASSERT_EQ(WaitProgramEnd(30000), 0);
    }

    // The center lists no mail account any more: signing in keeps the
    // account and its mail; signed out, the user finds both.
    Center().FindAccount(CenterUser())->bindings.clear();
    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnaddsafe"));
    ASSERT_TRUE(ClickMenuEntry("menuSafeLogout"));
    ASSERT_TRUE(AnswerPrompt("btnOk"));
    ASSERT_TRUE(WaitControl("Zennort", "btnaddsafe1"));
    const bool listed = WaitText("Zennort", "(" + user + ")");
    Shot("signed-out");
    Step("unlisted-account-kept", listed, "the mailbox tree no longer lists the account");
    if (listed) {
        ASSERT_TRUE(ClickTreeRow("Inbox"));
        Step("unlisted-mail-kept", WaitMailListShows(subject), "the account's mail is gone");
    }
    Quit();
}

} // namespace
} // namespace road
