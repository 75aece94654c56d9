// Road 5: a user opens every window once in English, switches to Chinese
// from the menu, opens them again, and switches back. In English no window
// shows Chinese script (titles and texts); in Chinese each shows Chinese.
// First the user picks the account in the signature manager's list.
#include "road/harness/Road.h"

#include <algorithm>

namespace road {
namespace {

class LanguageRoad : public Road
{
protected:
    // Opens a window, reads its title and texts, closes it; the texts, or
    // nothing when it did not open.
    // Opens a window from the menu. The menu stays listed for a moment after
    // its entry's click (longer on a busy machine): the window the step
    // opened is the one that is new once the menu is gone.
    bool FromMenu(const std::string& item)
    {
        return MenuItem(item) && WaitFor([&] {
                   const std::vector<Window> all = Windows();
                   return std::none_of(all.begin(), all.end(),
                                       [](const Window& w) { return w.shown && w.cls == "DuiMenuWnd"; });
               });
    }
    std::optional<std::string> Visit(const std::string& name, const std::function<bool()>& open)
    {
        const std::vector<Window> before = Windows();
        if (!open())
            return std::nullopt;
        auto w = WaitNewWindow(before);
        if (!w)
            return std::nullopt;
        // Its texts come with its first paints.
        WaitFor([&] {
            auto now = FindWindow(w->title);
            return now && !now->painted.empty();
        });
        w = FindWindow(w->title);
        if (!w)
            return std::nullopt;
        // X knows it by the same title, as window lists show it.
        Step(name + "-x-title", WaitFor([&] { return Hints(w->title).has_value(); }, 10000),
             "no shown X window is titled " + w->title);
        if (w->Find("Web_Email"))
            Step(name + "-page-painted", ShotOfPage(name, w->title), "the window's page shows no text on the screen");
        else
            Shot(name);
        const std::string texts = w->title + "\n" + w->Text();
        if (w->cls == "DuiMenuWnd")
            Key("Escape");
        else if (!Click(w->title, "closebtn", 5000))
            Key("Escape");
        // Closing an untouched compose window asks whether to save it: No.
        // The question may come late on a busy machine: the window's end or
        // a prompt is waited for, not a time.
        WaitFor([&] { return !FindWindow(w->title) || PromptWindow(); });
        if (PromptWindow() && !AnswerPrompt("btnContinueSave"))
            AnswerPrompt("btnCancel");
        EXPECT_TRUE(WaitWindowGone(w->title, 10000)) << name << " did not close";
        return texts;
    }
};

TEST_F(LanguageRoad, Language)
{
    const std::string user = "zack";
    PrepareSignedIn({{user, true, true}});
    ASSERT_FALSE(HasFailure());
    Deliver(user, "From: Ivan <ivan@example.test>\r\nTo: zack@example.test\r\nSubject: road5 mail\r\n"
                  "Content-Type: text/plain\r\n\r\nhello\r\n");
    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    ASSERT_TRUE(WaitMailListShows("road5 mail", 60000));

    // The signature manager's account list stays open and takes a choice
    // (the list's own start once reached the manager, which refilled its
    // lists and so closed the list at once).
    {
        ASSERT_TRUE(Click("Zennort", "btnmenu"));
        ASSERT_TRUE(ClickMenuEntry("menu_Tool"));
        ASSERT_TRUE(ClickMenuEntry("submenu_sign_manage"));
        std::optional<Window> signatures;
        WaitFor([&] {
            for (const Window& w : Windows())
                if (w.shown && w.Find("UserID"))
                    signatures = w;
            return signatures.has_value();
        });
        ASSERT_TRUE(signatures.has_value()) << "the signature manager did not open";
        const bool chosen = Click(signatures->title, "UserID") && ChooseInPopup(Address(user));
        Step("signatures-account-list", chosen, "the signature manager's account list did not stay open");
        Shot("signatures-account-list");
        if (!Click(signatures->title, "closebtn", 5000))
            Key("Escape");
        EXPECT_TRUE(WaitWindowGone(signatures->title, 10000)) << "the signature manager did not close";
    }

    const std::vector<std::pair<std::string, std::function<bool()>>> windows = {
        {"compose", [&] { return Click("Zennort", "btnmailwrite"); }},
        {"detail",
         [&] {
             auto row = MailListCell("road5 mail");
             if (row)
                 DoubleClickAt(row->cx(), row->cy());
             return row.has_value();
         }},
        {"accounts", [&] { return FromMenu("menu_Mail_Manage"); }},
        {"settings", [&] { return FromMenu("menu_start"); }},
        {"about", [&] { return FromMenu("menu_About"); }},
        {"menu", [&] { return Click("Zennort", "btnmenu"); }},
    };
    for (const char* language : {"english", "chinese", "english-again"}) {
        SCOPED_TRACE(language);
        const bool chinese = std::string(language) == "chinese";
        if (std::string(language) != "english") {
            // The menu's Language entry and its submenu.
            ASSERT_TRUE(Click("Zennort", "btnmenu"));
            ASSERT_TRUE(ClickMenuEntry("menu_Language"));
            ASSERT_TRUE(ClickMenuEntry(chinese ? "submenu_language_2" : "submenu_language_1"));
            const bool switched = WaitFor([&] {
                auto c = WaitControl("Zennort", "btnmailwrite", 1000);
                return c && HasChinese(c->text) == chinese;
            });
            ASSERT_TRUE(
                Step(std::string(language) + "-switch", switched, "the main window's texts did not change"));
        }
        // The switch changes the controls' texts at once but what the
        // window paints only with its next paint: the last paint's texts
        // may still be the other language's for a moment.
        std::optional<Window> main;
        WaitFor(
            [&] {
                main = FindWindow("Zennort");
                return main && HasChinese(main->Text()) == chinese;
            },
            10000);
        ASSERT_TRUE(main.has_value());
        Step(std::string(language) + "-main", HasChinese(main->Text()) == chinese,
             "the main window in " + std::string(language) + ":\n" + main->Text());
        for (const auto& [name, open] : windows) {
            const auto texts = Visit(std::string(language) + "-" + name, open);
            if (!Step(std::string(language) + "-" + name + "-opens", texts.has_value(),
                      "the window did not open"))
                continue;
            Step(std::string(language) + "-" + name, HasChinese(*texts) == chinese,
                 "the window's texts in " + std::string(language) + ":\n" + *texts);
        }
    }
}

} // namespace
} // namespace road
