// The web-browser control on the offscreen backend, through its recording view.
#include "platform/web/WebViewRecorder.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace web_test;

namespace {

// Each test gets its own window, handler and view. The fixture takes the view from the control and
// never deletes it, so use the pointer only while the window is open.
struct Fixture : testing::Test
{
    CWebWnd wnd;
    CRecordingHandler handler;
    CWebViewRecorder* view = nullptr;

    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_NE(wnd.Create(nullptr, L"web", WS_POPUP, 0, 0, 0, 720, 520), nullptr);
        wnd.ShowWindow(true);
        DuiPumpPending();
        wnd.Web()->SetWebBrowserEventHandler(&handler);
        // The cast gives null if the control holds another kind of view, and the next assertion
        // then stops the test before its body uses the pointer.
        view = dynamic_cast<CWebViewRecorder*>(wnd.Web()->GetView());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the handler goes before the window. Closing
        // and pumping here happens while the handler still exists.
        wnd.Close();
        DuiPumpPending();
    }
};

TEST_F(Fixture, ShowsOnlyLocalPages)
{
    // A bare absolute path must arrive as a file URL with its UTF-8 bytes percent-encoded: 邮
    // becomes %E9%82%AE, a blank %20, and # becomes %23 so that it does not start a fragment. The
    // loaded field is null, and not read, where shown is false.
    struct
    {
        const wchar_t* url;
        bool shown;
        const wchar_t* loaded;
    } cases[] = {
        {L"/opt/mail/Template/test_mail_show.htm", true, L"file:///opt/mail/Template/test_mail_show.htm"},
        {L"/opt/邮件 box/a#b.htm", true, L"file:///opt/%E9%82%AE%E4%BB%B6%20box/a%23b.htm"},
        {L"file:///tmp/x.htm", true, L"file:///tmp/x.htm"},
        {L"about:blank", true, L"about:blank"},
        {L"https://example.com/", false, nullptr},
        {L"http://127.0.0.1/", false, nullptr},
        {L"javascript:alert(1)", false, nullptr},
        {L"relative/page.htm", false, nullptr},
        {L"", false, nullptr},
    };
    for (auto& c : cases) {
        // One view serves all cases and its list keeps growing, so each case is measured against
        // the count just before it.
        size_t before = view->loads.size();
        EXPECT_EQ(wnd.Web()->Navigate2(c.url), c.shown) << c.url;
        if (c.shown) {
            ASSERT_EQ(view->loads.size(), before + 1) << c.url;
            EXPECT_EQ(view->loads.back(), c.loaded);
        } else
            EXPECT_EQ(view->loads.size(), before) << c.url;
    }
}

TEST_F(Fixture, NavigationStaysOnTheTemplate)
{
    ASSERT_TRUE(wnd.Web()->Navigate2(L"/opt/t/page.htm"));
    view->CompleteLoad();
    EXPECT_EQ(handler.completed, std::vector<std::wstring>{L"file:///opt/t/page.htm"});

    EXPECT_TRUE(view->ClickLink(L"file:///opt/t/page.htm#top")); // in-page anchor
    EXPECT_FALSE(view->ClickLink(L"file:///etc/passwd"));
    EXPECT_FALSE(view->ClickLink(L"file:///opt/t/other.htm"));
    EXPECT_FALSE(view->ClickLink(L"file:///opt/t/page.htm", true)); // never a window of its own
    // Exactly one entry means the plain clicks refused above were not reported as new windows.
    EXPECT_EQ(handler.newWindows, std::vector<std::wstring>{L"file:///opt/t/page.htm"});

    handler.cancelTemplate = true; // the handler may refuse even its own page
    EXPECT_FALSE(view->ClickLink(L"file:///opt/t/page.htm"));
}

TEST_F(Fixture, ExternalCallsReachTheHandlerByExactName)
{
    EXPECT_EQ(view->externalNames, handler.GetExternalNames());
    EXPECT_TRUE(view->PageCallsExternal(L"SetCopyData", {L"copied"}));
    EXPECT_FALSE(view->PageCallsExternal(L"getClbpData", {L"a", L"b"}));
    EXPECT_FALSE(view->PageCallsExternal(L"Unknown", {}));
    // Neither refused call may leave an entry, so only SetCopyData counts. The assertion also
    // guards the index below.
    ASSERT_EQ(handler.external.size(), 1u);
    EXPECT_EQ(handler.external[0].second, std::vector<std::wstring>{L"copied"});

    wnd.Web()->SetWebBrowserEventHandler(nullptr);
    EXPECT_TRUE(view->externalNames.empty());
}

TEST_F(Fixture, PageFunctionsAnswerSynchronously)
{
    view->functions[L"GetDetail"] = [](const std::vector<std::wstring>&) {
        return std::wstring(L"<p>body</p>");
    };
    view->functions[L"SetMailSuject"] = [](const std::vector<std::wstring>& a) { return a.at(0); };
    // Starting from a non-empty value shows that the call overwrites it. The failing call further
    // down must likewise clear the text left by the one before.
    std::wstring result = L"stale";
    EXPECT_TRUE(wnd.Web()->InvokeMethod(L"GetDetail", {}, &result));
    EXPECT_EQ(result, L"<p>body</p>");
    EXPECT_TRUE(wnd.Web()->InvokeMethod(L"SetMailSuject", {L"主题 \"q\""}, &result));
    EXPECT_EQ(result, L"主题 \"q\"");
    EXPECT_FALSE(wnd.Web()->InvokeMethod(L"SetNoMail", {L"a@b.c"}, &result));
    EXPECT_EQ(result, L"");
    // The failed call is recorded too, as the third entry, with its arguments.
    ASSERT_EQ(view->calls.size(), 3u);
    EXPECT_EQ(view->calls[2].args, std::vector<std::wstring>{L"a@b.c"});
}

TEST_F(Fixture, ViewFollowsItsControl)
{
    RECT pos = wnd.Web()->GetPos();
    EXPECT_TRUE(EqualRect(&view->bounds, &pos));
    EXPECT_TRUE(view->shown);
    wnd.Web()->SetVisible(false);
    EXPECT_FALSE(view->shown);
}

} // namespace
