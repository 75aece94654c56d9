// The reading-pane template in a real WebKit view under X: page functions,
// window.external, and mail content that must neither run script nor fetch.
#include "peers/common/HttpPeer.h"
#include "platform/web/HtmlSanitizer.h"
#include "shell/program/ProgramRun.h"
#include "toolkit/XClient.h"
#include "web/PageProcesses.h"
#include "web/WebTestSupport.h"
#include "TempFolder.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace DuiLib;
using namespace web_test;

namespace {

bool PumpUntil(const std::function<bool()>& pred, int seconds = 20)
{
    return toolkit_test::PumpUntilTrue(pred, seconds);
}

std::wstring TemplatePath()
{
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    return DuiFromUtf8(std::string(src ? src : ".") + "/skin/settings/Template/test_mail_show.htm");
}

// This process's environment, as a program it starts gets it.
std::vector<std::string> Environment()
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        entries.emplace_back(*e);
    std::sort(entries.begin(), entries.end());
    return entries;
}

class WebPage : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        environment = Environment();
    }

    void SetUp() override
    {
        ASSERT_NE(wnd.Create(nullptr, L"web", WS_POPUP, 0, 40, 40, 720, 520), nullptr);
        wnd.ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return !wnd.log.empty(); }));
        web = wnd.Web();
        web->SetWebBrowserEventHandler(&handler);
        ASSERT_TRUE(web->Navigate2(TemplatePath().c_str()));
        ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
        ASSERT_NE(handler.completed[0].find(L"test_mail_show.htm"), std::wstring::npos);
    }
    void TearDown() override
    {
        wnd.Close();
        DuiPumpPending();
        // Programs started once pages were shown inherit nothing of the views'.
        EXPECT_EQ(Environment(), environment);
    }

    // Runs script text in the page as the user's clicks would.
    bool Run(const std::wstring& js, std::wstring* result = nullptr)
    {
        struct State
        {
            bool done = false, ok = false;
            std::wstring text;
        };
        auto st = std::make_shared<State>();
        web->GetView()->EvaluateScript(js, [st](bool ok, std::wstring t) {
            st->done = true;
            st->ok = ok;
            st->text = std::move(t);
        });
        PumpUntil([&] { return st->done; });
        if (result)
            *result = st->text;
        return st->ok;
    }

    // The window has the keyboard (no window manager gives it).
    void FocusWindow()
    {
        ASSERT_EQ(toolkit_test::Xdotool({"search", "--sync", "--onlyvisible", "--name", "^web$", "windowfocus",
                                         "--sync", "%1"}),
                  0);
    }
    // Starts loading the compose window's editor page.
    bool LoadEditor()
    {
        const char* src = std::getenv("MAIL_SOURCE_DIR");
        handler.completed.clear();
        return web->Navigate2(
            DuiFromUtf8(std::string(src ? src : ".") + "/skin/settings/Template/editor.htm").c_str());
    }

    // The editor loaded and clicked into, away from its two lines, which
    // gives the view the focus; the caret then put at the top. end: the
    // screen point right of the second line's end.
    void EditorWithTwoLines(POINT& end)
    {
        ASSERT_NO_FATAL_FAILURE(FocusWindow());
        ASSERT_TRUE(LoadEditor());
        ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
        const RECT rc = web->GetPos();
        auto toScreen = [&](int x, int y) {
            POINT p{rc.left + x, rc.top + y};
            ClientToScreen(wnd.GetHWND(), &p);
            return p;
        };
        ASSERT_EQ(toolkit_test::PointerTo(toScreen(20, (rc.bottom - rc.top) - 20)), 0);
        ASSERT_EQ(toolkit_test::Xdotool({"click", "1"}), 0);
        ASSERT_TRUE(PumpUntil([&] {
            std::wstring focused;
            return Run(L"String(document.hasFocus()&&document.activeElement.id==='detail')", &focused) &&
                   focused == L"true";
        }));
        std::wstring box;
        ASSERT_TRUE(Run(L"(function(){var d=document.getElementById('detail');"
                        L"d.innerHTML='<div>first line</div><div>second line</div>';"
                        L"var r=document.createRange();r.setStart(d.firstChild.firstChild,0);r.collapse(true);"
                        L"var s=getSelection();s.removeAllRanges();s.addRange(r);"
                        L"var t=document.createRange();t.selectNodeContents(d.lastChild);"
                        L"var b=t.getBoundingClientRect();"
                        L"return Math.round(b.right+40)+','+Math.round((b.top+b.bottom)/2);})()",
                        &box));
        const size_t comma = box.find(L',');
        ASSERT_NE(comma, std::wstring::npos) << DuiToUtf8(box);
        end = toScreen(std::stoi(box.substr(0, comma)), std::stoi(box.substr(comma + 1)));
    }

    // The user clicks into the middle of the view; the page has the focus.
    void ClickIntoTheMiddle()
    {
        const RECT rc = web->GetPos();
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ClientToScreen(wnd.GetHWND(), &p);
        ASSERT_EQ(toolkit_test::PointerTo(p), 0);
        ASSERT_EQ(toolkit_test::Xdotool({"click", "1"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return PageHasFocus() == L"true"; }));
    }
    std::wstring PageHasFocus()
    {
        std::wstring focused;
        return Run(L"String(document.hasFocus())", &focused) ? focused : L"";
    }

    // The click has reached the page: its caret is in the second line.
    bool CaretInSecondLine()
    {
        std::wstring at;
        return Run(L"String(document.hasFocus()&&getSelection().anchorNode===document.getElementById('detail')"
                   L".lastChild.firstChild)",
                   &at) &&
               at == L"true";
    }

    // As it was before this process made its first view.
    static inline std::vector<std::string> environment;
    CWebWnd wnd;
    CRecordingHandler handler;
    CWebBrowserUI* web = nullptr;
};

TEST_F(WebPage, HostCallsPageFunctionsAndReadsResults)
{
    EXPECT_TRUE(web->InvokeMethod(L"SetMailFrom", {L"zhang.wei"}));
    EXPECT_TRUE(web->InvokeMethod(L"SetMailContect", {L"<p>季度报告 \"Q3\" \\ 'x' </script></p>"}));
    std::wstring detail;
    ASSERT_TRUE(web->InvokeMethod(L"GetDetail", {}, &detail));
    EXPECT_EQ(detail, L"<p>季度报告 \"Q3\" \\ 'x' </p>");
    std::wstring from;
    ASSERT_TRUE(Run(L"document.getElementById('from').textContent", &from));
    EXPECT_EQ(from, L"zhang.wei");

    EXPECT_FALSE(web->InvokeMethod(L"NoSuchFunction", {}, &detail));
    EXPECT_FALSE(web->InvokeMethod(L"SetMailFrom", {L"x"}, nullptr, 0)); // no time to answer
    // The page's policy refuses eval, so a host call cannot smuggle script text.
    EXPECT_FALSE(web->InvokeMethod(L"eval", {L"1"}));
}

TEST_F(WebPage, PageReachesHostThroughExternal)
{
    ASSERT_TRUE(web->InvokeMethod(L"SetMailSuject",
                                  {L"Hello <img src=\"unmark.png\" onclick=\"OnClickSubjectDiv()\">"}));
    ASSERT_TRUE(web->InvokeMethod(L"SetMailSafeTag", {L"1"}));
    ASSERT_TRUE(
        Run(L"document.querySelector('#subject img').click(); document.getElementById('decrypt').click();"
            L"window.external.SetCopyData('复制 text', 2)"));
    ASSERT_TRUE(PumpUntil([&] { return handler.external.size() == 3; }));
    EXPECT_EQ(handler.external[0].first, L"OnClickSubjectDiv");
    EXPECT_EQ(handler.external[1].first, L"ClickDecry");
    EXPECT_EQ(handler.external[2].first, L"SetCopyData");
    EXPECT_EQ(handler.external[2].second, (std::vector<std::wstring>{L"复制 text", L"2"}));
    std::wstring src;
    ASSERT_TRUE(Run(L"document.querySelector('#subject img').getAttribute('src')", &src));
    EXPECT_EQ(src, L"mark.png");

    // Names outside the table (also by letter case) are script errors in the page.
    EXPECT_FALSE(Run(L"window.external.getClbpData('a','b')"));
    EXPECT_FALSE(Run(L"window.external = {}; window.external.Other()"));
    // A call the host mirrors itself does not come back as a click.
    EXPECT_TRUE(web->InvokeMethod(L"OnClickSubjectDiv", {}));
    EXPECT_TRUE(Run(L"1"));
    PumpUntil([] { return false; }, 1);
    EXPECT_EQ(handler.external.size(), 3u);
}

// The paste path: the page asks through external.GetClbpData, and the host
// answers, while still inside that call, by calling the page's GetData_C and
// waiting for its result.
TEST_F(WebPage, HostAnswersClipboardRequestThroughGetDataC)
{
    std::wstring direct;
    ASSERT_TRUE(web->InvokeMethod(L"GetData_C", {L"2", L"<b>粗体</b>"}, &direct));
    EXPECT_EQ(direct, L"<b>粗体</b>");

    bool answered = false, ok = false;
    std::wstring result;
    handler.onExternal = [&](const std::wstring& name, const std::vector<std::wstring>& args) {
        if (name != L"GetClbpData")
            return;
        ok = web->InvokeMethod(L"GetData_C", args, &result);
        answered = true;
    };
    ASSERT_TRUE(Run(L"window.external.GetClbpData(1, '粘贴 \"text\" \\\\ </script>'); 1"));
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, L"粘贴 \"text\" \\ </script>");
    ASSERT_EQ(handler.external.size(), 1u);
    EXPECT_EQ(handler.external[0].second, (std::vector<std::wstring>{L"1", L"粘贴 \"text\" \\ </script>"}));
}

TEST_F(WebPage, NavigationAwayIsCancelled)
{
    ASSERT_TRUE(Run(L"location.href = 'file:///etc/hostname'; 1"));
    ASSERT_TRUE(Run(L"window.open('file:///etc/hostname'); 1"));
    PumpUntil([] { return false; }, 1);
    std::wstring url;
    ASSERT_TRUE(Run(L"location.href", &url));
    EXPECT_NE(url.find(L"test_mail_show.htm"), std::wstring::npos);
    EXPECT_TRUE(web->InvokeMethod(L"GetDetail", {}));
    EXPECT_EQ(handler.completed.size(), 1u);

    EXPECT_TRUE(web->Navigate2(L"about:blank"));
    ASSERT_TRUE(PumpUntil([&] { return handler.completed.size() == 2; }));
    EXPECT_EQ(handler.completed[1], L"about:blank");
}

// Hostile mail content, shown cleaned (as the views do) and also raw, so that
// the page's own policy is shown to hold when cleaning is missed.
TEST_F(WebPage, MailContentRunsNoScriptAndFetchesNothing)
{
    peers::HttpPeer peer(false);
    std::atomic<int> requests{0};
    peer.Server().set_logger([&](const httplib::Request&, const httplib::Response&) { ++requests; });
    peer.Server().Get(
        ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
    ASSERT_TRUE(peer.Start(std::chrono::seconds(120)));
    std::wstring base = DuiFromUtf8(peer.BaseUrl());

    std::wstring body = L"<p>Hi</p><script>window.external.SetCopyData('script')</script>"
                        L"<img src=\"x\" onerror=\"window.external.SetCopyData('onerror')\">"
                        L"<a href=\"javascript:window.external.SetCopyData('link')\">link</a>"
                        L"<img src=\"" +
                        base +
                        L"/remote.png\">"
                        L"<div style=\"background:url(" +
                        base +
                        L"/bg.png)\">bg</div>"
                        L"<link rel=\"stylesheet\" href=\"" +
                        base +
                        L"/s.css\">"
                        L"<iframe src=\"" +
                        base +
                        L"/frame\"></iframe>"
                        L"<form action=\"" +
                        base + L"/form\"><button id=\"go\">go</button></form>";
    for (bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "cleaned" : "raw");
        std::wstring shown = clean ? web::SanitizeMailHtmlW(body) : body;
        ASSERT_TRUE(web->InvokeMethod(L"SetMailContect", {shown}));
        Run(L"var a = document.querySelector('#content a'); if (a) a.click();"
            L"var b = document.getElementById('go'); if (b) b.click(); 1");
        PumpUntil([] { return false; }, 2);
        EXPECT_TRUE(Run(L"1")); // the page is still there and answering
        EXPECT_TRUE(handler.external.empty());
        EXPECT_EQ(requests.load(), 0);
    }
    peer.Stop();
}

// Mail pages need no 3D drawing, sound or media: the view is made without
// them (each brings its own machinery into the page's process).
TEST_F(WebPage, PagesGetNoWebGlSoundOrMedia)
{
    std::wstring found;
    ASSERT_TRUE(Run(L"[!!document.createElement('canvas').getContext('webgl'),"
                    L"typeof window.AudioContext, typeof window.webkitAudioContext,"
                    L"typeof document.createElement('video').canPlayType].join(',')",
                    &found));
    EXPECT_EQ(found, L"false,undefined,undefined,undefined");
}

// A web view on a tab that is not shown stays hidden when the window is shown
// again (maximised, restored): it neither paints over the shown tab nor takes
// its clicks.
// The user has clicked into the view and types while its next page loads
// (a compose window on a busy machine): the keys reach the new page, in
// their order, not the page that is going.
TEST_F(WebPage, KeysTypedWhileAPageLoadsReachIt)
{
    ASSERT_EQ(toolkit_test::Xdotool({"search", "--sync", "--onlyvisible", "--name", "^web$", "windowfocus",
                                     "--sync", "%1"}),
              0);
    ASSERT_NO_FATAL_FAILURE(ClickIntoTheMiddle());
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    handler.completed.clear();
    ASSERT_TRUE(web->Navigate2(
        DuiFromUtf8(std::string(src ? src : ".") + "/skin/settings/Template/editor.htm").c_str()));
    // Typed while this thread serves nothing: the keys wait in the X queue.
    const std::string typed = "typed while the page loads";
    ASSERT_EQ(toolkit_test::XdotoolBlocking({"type", "--delay", "10", typed}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    std::wstring body;
    EXPECT_TRUE(PumpUntil(
        [&] { return web->InvokeMethodAfterInput(L"GetDetail", {}, &body) && body == DuiFromUtf8(typed); }, 10))
        << DuiToUtf8(body);
}

// The user clicks at the end of the editor's last line and types at once
// while the page is still busy (a loaded machine); the typed keys must go
// where the click put the caret, every one of them.
// - Busy with the pointer's motion: WebKit queues the click behind that
//   motion but sends keys at once, so the keys reached the page before the
//   click and went where the caret was before.
// - Busy with a key the page leaves unused (Shift alone), which WebKit gives
//   back to go on to the window while the next keys wait for the click:
//   held with them, it came in twice and made WebKit pass the first key
//   after the click to the window instead of the page ("x" was lost).
TEST_F(WebPage, KeysTypedRightAfterAClickGoWhereItPutTheCaret)
{
    struct Case
    {
        const char* name;
        std::vector<const wchar_t*> busy; // the page's first event of each keeps it busy a while
        std::vector<std::string> before;  // typed before the click
    };
    for (const Case& c : {Case{"motion", {L"mousemove"}, {}},
                          Case{"unused key", {L"keydown", L"mousemove"}, {"key", "shift"}}}) {
        SCOPED_TRACE(c.name);
        POINT end{};
        ASSERT_NO_FATAL_FAILURE(EditorWithTwoLines(end));
        for (const wchar_t* type : c.busy)
            ASSERT_TRUE(Run(std::wstring(L"(function(){var b=1;document.addEventListener('") + type +
                            L"',function(){if(b){b=0;var t=Date.now();while(Date.now()-t<600);}},true);})();''"));
        // Typed, moved, clicked and typed while this thread serves nothing: all wait in the X queue.
        if (!c.before.empty()) {
            ASSERT_EQ(toolkit_test::XdotoolBlocking(c.before), 0);
        }
        ASSERT_EQ(toolkit_test::XdotoolBlocking({"mousemove", std::to_string(end.x), std::to_string(end.y),
                                                 "click", "1", "type", "--delay", "10", "xyz"}),
                  0);
        std::wstring body;
        EXPECT_TRUE(PumpUntil(
            [&] {
                return web->InvokeMethodAfterInput(L"GetDetail", {}, &body) &&
                       body.find(L'z') != std::wstring::npos;
            },
            10));
        EXPECT_EQ(DuiToUtf8(body), "<div>first line</div><div>second linexyz</div>");
    }
}

// The user clicks into a page that has come but is still loading (a
// picture of it on its way: a new compose window on a busy machine) and
// types at once while the page is busy with the pointer's motion. The keys
// waited for the load only, not for the click, and went ahead of it to
// where the caret had been.
TEST_F(WebPage, KeysTypedRightAfterAClickIntoALoadingPageGoWhereItPutTheCaret)
{
    struct Slow
    {
        std::mutex lock;
        std::condition_variable changed;
        bool asked = false, answer = false;
    };
    auto slow = std::make_shared<Slow>();
    peers::HttpPeer peer(false);
    peer.Server().Get("/slow.png", [slow](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> hold(slow->lock);
        slow->asked = true;
        slow->changed.notify_all();
        slow->changed.wait(hold, [&] { return slow->answer; });
        res.set_content("x", "image/png");
    });
    ASSERT_TRUE(peer.Start(std::chrono::seconds(120)));
    const std::string page = peers::MakeTempFolder("web_loading") + "/loading.htm";
    {
        std::ofstream out(page);
        out << "<html><body><div id=\"detail\" contenteditable=\"true\"><div>first line</div>"
               "<div>second line</div></div><img src=\""
            << peer.BaseUrl() << "/slow.png\"></body></html>";
    }
    auto answer = [slow] {
        {
            std::lock_guard<std::mutex> hold(slow->lock);
            slow->answer = true;
        }
        slow->changed.notify_all();
    };
    struct Answer
    {
        std::function<void()> go;
        ~Answer() { go(); }
    } atEnd{answer};
    ASSERT_NO_FATAL_FAILURE(FocusWindow());
    handler.completed.clear();
    ASSERT_TRUE(web->Navigate2(DuiFromUtf8(page).c_str()));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> hold(slow->lock);
        return slow->asked;
    }));
    // The page has come: the caret at its top, the end of its second line measured.
    std::wstring box;
    ASSERT_TRUE(Run(L"(function(){var d=document.getElementById('detail');d.focus();"
                    L"var r=document.createRange();r.setStart(d.firstChild.firstChild,0);r.collapse(true);"
                    L"var s=getSelection();s.removeAllRanges();s.addRange(r);"
                    L"var b=1;document.addEventListener('mousemove',function(){if(b){b=0;var t=Date.now();"
                    L"while(Date.now()-t<600);}},true);"
                    L"var t=document.createRange();t.selectNodeContents(d.lastChild);"
                    L"var c=t.getBoundingClientRect();"
                    L"return Math.round(c.right+40)+','+Math.round((c.top+c.bottom)/2);})()",
                    &box));
    EXPECT_TRUE(handler.completed.empty());
    const size_t comma = box.find(L',');
    ASSERT_NE(comma, std::wstring::npos) << DuiToUtf8(box);
    const RECT rc = web->GetPos();
    POINT end{rc.left + std::stoi(box.substr(0, comma)), rc.top + std::stoi(box.substr(comma + 1))};
    ClientToScreen(wnd.GetHWND(), &end);
    // Moved, clicked and typed while this thread serves nothing; the page finishes meanwhile.
    ASSERT_EQ(toolkit_test::XdotoolBlocking({"mousemove", std::to_string(end.x), std::to_string(end.y), "click",
                                             "1", "type", "--delay", "10", "xyz"}),
              0);
    answer();
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    std::wstring body;
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Run(L"document.getElementById('detail').innerHTML", &body) && body.find(L'z') != std::wstring::npos;
        },
        10));
    EXPECT_EQ(DuiToUtf8(body), "<div>first line</div><div>second linexyz</div>");
}

// Save reads the editor while its page loads (a new compose window), then
// the user types and clicks Save at once while the page is still busy with
// the first key. The first read's input mark, held for the page, was counted
// on the page before it and reached the new one: the page looked a mark
// ahead and the second read took the body before the last keys.
TEST_F(WebPage, AReadAfterKeysWaitsForThemWhenAnEarlierReadWaitedForTheLoad)
{
    ASSERT_NO_FATAL_FAILURE(FocusWindow());
    ASSERT_TRUE(LoadEditor());
    std::wstring body = L"unread";
    ASSERT_TRUE(web->InvokeMethodAfterInput(L"GetDetail", {}, &body));
    EXPECT_EQ(DuiToUtf8(body), "");
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    const RECT rc = web->GetPos();
    POINT p{rc.left + 20, rc.bottom - 20};
    ClientToScreen(wnd.GetHWND(), &p);
    ASSERT_EQ(toolkit_test::PointerTo(p), 0);
    ASSERT_EQ(toolkit_test::Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] {
        std::wstring focused;
        return Run(L"String(document.hasFocus()&&document.activeElement.id==='detail')", &focused) &&
               focused == L"true";
    }));
    // The first key keeps the page busy; WebKit keeps the next ones.
    ASSERT_TRUE(Run(L"window.__busy=1;document.addEventListener('keydown',function(){if(window.__busy){"
                    L"window.__busy=0;var t=Date.now();while(Date.now()-t<600);}},true);'';"));
    ASSERT_EQ(toolkit_test::XdotoolBlocking({"type", "--delay", "10", "xyz"}), 0);
    // Every key X has for the view is handed to it before the read.
    gdk_display_sync(gdk_display_get_default());
    for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    ASSERT_TRUE(web->InvokeMethodAfterInput(L"GetDetail", {}, &body));
    EXPECT_EQ(DuiToUtf8(body), "xyz");
}

// The page's process gets no processor for longer than the view ever
// waited for it (a loaded machine): while it is stopped the user clicks at
// the end of the last line and types, or only types there, and then the
// body is read. Every key goes where the click put the caret, and the read
// comes after the last of them.
// - The click reported late: the keys waited for the page's word of the
//   click at most 3 s, then went ahead of it to where the caret was.
// - The read waits long: a read went ahead 10 s after its mark was sent,
//   before the page had taken the keys typed before it.
TEST_F(WebPage, KeysAndReadsWaitForAPageThatGetsNoProcessorForLong)
{
    struct Case
    {
        const char* name;
        bool clickWhileStopped;
        int stoppedSeconds;
        std::string typed;
    };
    for (const Case& c : {Case{"click reported late", true, 5, "xyz"},
                          Case{"read waits long", false, 12,
                               " and the rest of the words typed while the page had no processor"}}) {
        SCOPED_TRACE(c.name);
        POINT end{};
        ASSERT_NO_FATAL_FAILURE(EditorWithTwoLines(end));
        const std::string move = "mousemove", x = std::to_string(end.x), y = std::to_string(end.y);
        if (!c.clickWhileStopped) {
            ASSERT_EQ(toolkit_test::Xdotool({move, x, y, "click", "1"}), 0);
            ASSERT_TRUE(PumpUntil([&] { return CaretInSecondLine(); }));
        }
        ASSERT_FALSE(PageProcesses().empty());
        StoppedPages stopped;
        std::vector<std::string> input = {"type", "--delay", "10", c.typed};
        if (c.clickWhileStopped)
            input.insert(input.begin(), {move, x, y, "click", "1"});
        // Done while this thread serves nothing, then handed to the view.
        ASSERT_EQ(toolkit_test::XdotoolBlocking(input), 0);
        gdk_display_sync(gdk_display_get_default());
        for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        // Stopped for longer than the view ever waited for the page before.
        std::thread resume([s = c.stoppedSeconds] {
            std::this_thread::sleep_for(std::chrono::seconds(s));
            SignalPages(SIGCONT);
        });
        std::wstring body;
        const bool read = web->InvokeMethodAfterInput(L"GetDetail", {}, &body, 120000);
        resume.join();
        EXPECT_TRUE(read);
        EXPECT_EQ(DuiToUtf8(body), "<div>first line</div><div>second line" + c.typed + "</div>");
    }
}

// The user types into the editor while the page is busy (its process
// stopped here), and the window takes the keyboard away from the view
// before the page has handled the keys. WebKit hands the keys the page left
// unused (Shift, the releases) back to go on, and they reach the window,
// not the view. WebKit then passed the next key the view got to the window
// as well: after the user clicked back in, the first key typed was lost.
TEST_F(WebPage, TheFirstKeyAfterTheViewRegainsTheKeyboardReachesThePage)
{
    POINT end{};
    ASSERT_NO_FATAL_FAILURE(EditorWithTwoLines(end));
    {
        ASSERT_FALSE(PageProcesses().empty());
        StoppedPages stopped;
        ASSERT_EQ(toolkit_test::XdotoolBlocking({"type", "--delay", "10", "Ab"}), 0);
        gdk_display_sync(gdk_display_get_default());
        for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        ::SetFocus(wnd.GetHWND());
    }
    // Handled, and every key's answer back from the page (it answers in order).
    std::wstring text;
    ASSERT_TRUE(PumpUntil([&] {
        return Run(L"document.getElementById('detail').textContent", &text) && text == L"Abfirst linesecond line";
    }))
        << DuiToUtf8(text);
    ASSERT_TRUE(Run(L"1"));
    DuiPumpPending();
    ASSERT_EQ(toolkit_test::Xdotool({"mousemove", std::to_string(end.x), std::to_string(end.y), "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return CaretInSecondLine(); }));
    // Whatever the click selected, the words go at the end.
    ASSERT_TRUE(Run(L"getSelection().collapseToEnd();''"));
    ASSERT_EQ(toolkit_test::Xdotool({"type", "--delay", "10", "cd"}), 0);
    std::wstring body;
    EXPECT_TRUE(PumpUntil(
        [&] { return web->InvokeMethodAfterInput(L"GetDetail", {}, &body) && body.find(L"cd") != std::wstring::npos; },
        10));
    EXPECT_EQ(DuiToUtf8(body), "<div>Abfirst line</div><div>second linecd</div>");
}

// The user clicked into the view and went to another window while the
// editor page loaded; its script ran with no focus in the page, and the
// focus came when the user came back. The keys then typed go into the body.
TEST_F(WebPage, KeysTypedWhenTheFocusComesAfterTheEditorLoadedGoIntoItsBody)
{
    ASSERT_NO_FATAL_FAILURE(FocusWindow());
    ASSERT_NO_FATAL_FAILURE(ClickIntoTheMiddle());
    CWebWnd other;
    ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP, 0, 780, 40, 200, 200), nullptr);
    other.ShowWindow(true);
    ASSERT_EQ(toolkit_test::Xdotool({"search", "--sync", "--onlyvisible", "--name", "^other$", "windowfocus",
                                     "--sync", "%1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return PageHasFocus() == L"false"; }));
    ASSERT_TRUE(LoadEditor());
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    ASSERT_NO_FATAL_FAILURE(FocusWindow());
    ASSERT_TRUE(PumpUntil([&] { return PageHasFocus() == L"true"; }));
    ASSERT_EQ(toolkit_test::Xdotool({"type", "--delay", "10", "xyz"}), 0);
    std::wstring body;
    EXPECT_TRUE(PumpUntil(
        [&] { return web->InvokeMethodAfterInput(L"GetDetail", {}, &body) && body.find(L'z') != std::wstring::npos; },
        10));
    EXPECT_EQ(DuiToUtf8(body), "xyz");
    other.Close();
    DuiPumpPending();
}

TEST(WebTabs, HiddenTabKeepsItsWebViewHidden)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CWebWnd wnd("WebTabs.xml");
    HWND h = wnd.Create(nullptr, L"web tabs", WS_OVERLAPPEDWINDOW, 0, 60, 60, 720, 520);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return !wnd.log.empty(); }));
    ASSERT_TRUE(wnd.Web()->Navigate2(L"about:blank"));
    auto* tabs = wnd.Get<CTabLayoutUI>(L"switch");
    ASSERT_TRUE(tabs->SelectItem(1));
    const struct
    {
        const char* how;
        int show;
    } kShows[] = {{"maximised", SW_SHOWMAXIMIZED}, {"restored", SW_RESTORE}, {"shown", SW_SHOW}};
    for (const auto& s : kShows) {
        SCOPED_TRACE(s.how);
        ::ShowWindow(h, s.show);
        DuiPumpPending();
        wnd.TakeLog();
        // A click on the shown tab reaches its button, whatever the hidden tab holds.
        const bool clicked = PumpUntil(
            [&] {
                POINT p = wnd.Center(L"behind");
                ClientToScreen(h, &p);
                toolkit_test::PointerTo(p);
                toolkit_test::Xdotool({"click", "1"});
                for (const auto& l : wnd.TakeLog())
                    if (l == L"click:behind")
                        return true;
                return false;
            },
            8);
        EXPECT_TRUE(clicked);
    }
    wnd.Close();
    DuiPumpPending();
}

// The web engine comes with the first view, from the module beside the web
// library: each case runs this program again as its own process, from the
// build folder or from a copy of its libraries.
// Whether a file whose name holds one of parts is mapped into this process.
bool MapsFile(std::initializer_list<const char*> parts)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const char* part : parts)
            if (line.find(part) != std::string::npos)
                return true;
    return false;
}

bool MapsWebEngine()
{
    return MapsFile({"libwebkit2gtk"});
}

// Mesa's EGL or GLX side, a DRI driver, LLVM.
bool MapsGlDriver()
{
    return MapsFile({"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"});
}

// The resident pages of this process's mappings of files whose path holds part, in kB.
long ResidentKb(const char* part)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in = false;
    long kb = 0, total = 0;
    while (std::getline(smaps, line)) {
        const bool mapping = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                             line.find('-') < line.find(' ');
        if (mapping)
            in = line.find(part) != std::string::npos;
        else if (in && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1)
            total += kb;
    }
    return total;
}

// The colour of the screen's pixel at p, as 0xRRGGBB.
unsigned ScreenColour(POINT p)
{
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), p.x, p.y, 1, 1);
    if (!shot)
        return 0;
    const guchar* px = gdk_pixbuf_read_pixels(shot);
    const unsigned rgb = (px[0] << 16) | (px[1] << 8) | px[2];
    g_object_unref(shot);
    return rgb;
}

// A window with one web view: nothing of the engine before the view is used.
class WebViewChild : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        ASSERT_NE(wnd.Create(nullptr, L"web child", WS_POPUP, 0, 40, 40, 480, 320), nullptr);
        wnd.ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return !wnd.log.empty(); }));
        web = wnd.Web();
        web->SetWebBrowserEventHandler(&handler);
        EXPECT_FALSE(web->HasView());
        EXPECT_FALSE(MapsWebEngine());
    }
    void TearDown() override
    {
        wnd.Close();
        DuiPumpPending();
    }
    CWebWnd wnd;
    CRecordingHandler handler;
    CWebBrowserUI* web = nullptr;
};

// The page is drawn in software, and the engine makes no GL display in this
// process for it (its driver and LLVM were a quarter of the program's memory
// once a mail was shown).
TEST_F(WebViewChild, DISABLED_ShowsThePage)
{
    ASSERT_FALSE(MapsGlDriver()) << "a GL driver before the first view: the display's GL visuals were not known";
    ASSERT_TRUE(web->Navigate2(TemplatePath().c_str()));
    EXPECT_TRUE(MapsWebEngine());
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    // Answers and the page's messages come as plain values: a script value
    // handed to this process made the engine start a script VM here (about
    // 5 MB of its library's pages) only to read a string from it.
    const long scriptEngine = ResidentKb("libjavascriptcoregtk");
    std::wstring text;
    EXPECT_TRUE(web->InvokeMethod(L"SetMailContect", {L"<p>季度 \"Q3\"</p>"}));
    EXPECT_TRUE(web->InvokeMethod(L"GetDetail", {}, &text));
    EXPECT_EQ(text, L"<p>季度 \"Q3\"</p>");
    EXPECT_FALSE(web->InvokeMethod(L"NoSuchFunction", {}, &text));
    bool coloured = false;
    std::wstring answer;
    web->GetView()->EvaluateScript(
        L"window.external.SetCopyData('复制', 2);document.body.style.background='#2a6fdb';'1'",
        [&](bool ok, std::wstring a) {
            coloured = ok;
            answer = a;
        });
    ASSERT_TRUE(PumpUntil([&] { return coloured; }));
    EXPECT_EQ(answer, L"1");
    ASSERT_TRUE(PumpUntil([&] { return !handler.external.empty(); }));
    EXPECT_EQ(handler.external[0].first, L"SetCopyData");
    EXPECT_EQ(handler.external[0].second, (std::vector<std::wstring>{L"复制", L"2"}));
    const long grown = ResidentKb("libjavascriptcoregtk") - scriptEngine;
    EXPECT_LT(grown, 2048) << "the script engine's library grew by " << grown << " kB";
    const RECT rc = web->GetPos();
    POINT middle{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(wnd.GetHWND(), &middle);
    EXPECT_TRUE(PumpUntil([&] { return ScreenColour(middle) == 0x2a6fdb; }))
        << std::hex << ScreenColour(middle);
    EXPECT_FALSE(MapsGlDriver());
}

TEST_F(WebViewChild, DISABLED_ShowsNothingWithoutTheModule)
{
    // Refused at once, as by a page without the function: no wait, no crash.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(web->Navigate2(TemplatePath().c_str()));
    EXPECT_FALSE(web->InvokeMethod(L"GetDetail", {}, nullptr, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(MapsWebEngine());
    web->InvokeMethodAsync(L"SetNoMail", {L"a@b.c"});
}

// The view without its part in the page process: the page loads, and every
// call is refused once the page process has it, without waiting it out.
TEST_F(WebViewChild, DISABLED_CallsFailWithoutThePagePart)
{
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(web->Navigate2(TemplatePath().c_str()));
    ASSERT_TRUE(PumpUntil([&] { return !handler.completed.empty(); }));
    EXPECT_FALSE(web->InvokeMethod(L"GetDetail", {}, nullptr, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

struct ChildRun
{
    int status = -1;
    std::string output;
};

// This program (or the copy at path) running one child case; its output
// with its errors.
ChildRun RunChild(const std::string& program, const char* test)
{
    ChildRun run;
    run.output = program_test::RunOutput(
        {program, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=WebViewChild.") + test}, &run.status,
        true);
    return run;
}

std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A program folder of its own: this program and the web library, the
// view module and its page part only when asked (the other libraries come
// from the build).
std::string CopiedFolder(bool withModule)
{
    namespace fs = std::filesystem;
    const fs::path folder = test_temp::MakeFolder("web-module-");
    const fs::path module = WebViewModulePath();
    fs::copy_file(SelfPath(), folder / "web_page_tests");
    fs::copy_file(module.parent_path() / "libplatform_web.so", folder / "libplatform_web.so");
    if (withModule) {
        fs::copy_file(module, folder / module.filename());
        fs::copy(module.parent_path() / kWebPageFolder, folder / kWebPageFolder, fs::copy_options::recursive);
    }
    return folder.string();
}

// From the build folder, and from a copied program folder (as the roads and
// an installation run it).
TEST(WebViewModule, TheEngineIsLoadedWithTheFirstViewFromBesideTheWebLibrary)
{
    // GTK records the display's GL visuals on the screen the first time it
    // opens it (loading a GL driver for that): the cases see a display
    // opened before, as a program on a desktop does.
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    for (const std::string& program : {SelfPath(), CopiedFolder(true) + "/web_page_tests"}) {
        SCOPED_TRACE(program);
        const ChildRun run = RunChild(program, "DISABLED_ShowsThePage");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not loaded"), std::string::npos) << run.output;
    }
}

TEST(WebViewModule, AFolderWithoutItShowsNoPageAndSaysWhy)
{
    struct Case
    {
        bool withModule;
        const char* child;
        std::string said; // after the folder
    };
    for (const Case& c :
         {Case{false, "DISABLED_ShowsNothingWithoutTheModule",
               std::string("/") + kWebViewModule + " not loaded"},
          Case{true, "DISABLED_CallsFailWithoutThePagePart",
               std::string("/") + kWebPageFolder + "/" + kWebPageModule + " missing"}}) {
        SCOPED_TRACE(c.child);
        const std::string folder = CopiedFolder(c.withModule);
        std::filesystem::remove_all(folder + "/" + kWebPageFolder);
        const ChildRun run = RunChild(folder + "/web_page_tests", c.child);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(folder + c.said), std::string::npos) << run.output;
    }
}

} // namespace
