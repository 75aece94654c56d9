// Road 7: a user puts a contact into the personal address book on the
// contacts tab, opens a new mail, shows the recipient picker and
// double-clicks the contact there: the address lands in To. The program
// switched to Chinese, the open picker shows the book's Chinese name.
#include "road/harness/Road.h"

namespace road {
namespace {

class Roads : public Road
{
protected:
    // Brings a window in front as a person does: a click on a part of its
    // caption band that no other window covers.
    bool Raise(const std::string& title)
    {
        std::optional<Window> w = FindWindow(title);
        if (!w)
            return false;
        for (int y = w->box.y + 2; y < w->box.y + 30; y += 3)
            for (int x = w->box.x + 2; x < w->box.x + w->box.w - 60; x += 4)
                if (WindowNameAt(x, y) == title) {
                    ClickAt(x, y);
                    return WaitFor([&] { return ActiveWindowTitle() == title; });
                }
        return false;
    }
};

// The compose window's title in English, the road's language.
const std::string kCompose = "Write";
const std::string kAddress = "nora@example.test";

TEST_F(Roads, Picker)
{
    PrepareSignedIn({{"sybil", true, false}});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(StartAndSignIn());

    ASSERT_TRUE(Click("Zennort", "tabaddressbook"));
    ASSERT_TRUE(ClickText("Zennort", "New contact"));
    ASSERT_TRUE(WaitControl("NewGroupWnd", "Save0").has_value());
    ASSERT_TRUE(Fill("NewGroupWnd", "FName", "Nora"));
    ASSERT_TRUE(Fill("NewGroupWnd", "EmailName0", kAddress));
    ASSERT_TRUE(Click("NewGroupWnd", "Save0"));
    ASSERT_TRUE(WaitWindowGone("NewGroupWnd"));
    ASSERT_TRUE(ClickText("Zennort", "All contacts"));
    Step("contact-saved", WaitText("Zennort", kAddress), "the contacts list does not show the new contact");

    ASSERT_TRUE(Click("Zennort", "tabmail"));
    ASSERT_TRUE(Click("Zennort", "btnmailwrite"));
    ASSERT_TRUE(WaitControl(kCompose, "send_email", 30000).has_value());
    ASSERT_TRUE(Click(kCompose, "btncontact"));
    // The book's group opens with a click.
    const bool books = WaitText(kCompose, "Personal address book") && ClickText(kCompose, "All contacts") &&
                       WaitText(kCompose, kAddress);
    Shot("picker");
    if (!Step("picker-shows-personal-book", books, "the picker shows no personal address book"))
        return;
    std::optional<Box> row;
    if (std::optional<Window> w = FindWindow(kCompose))
        for (const Painted& p : w->painted)
            if (p.text.find(kAddress) != std::string::npos)
                row = p.box;
    ASSERT_TRUE(row.has_value());
    DoubleClickAt(row->cx(), row->cy());
    std::string to;
    const bool picked = WaitFor([&] {
        std::optional<Window> w = FindWindow(kCompose);
        const Control* c = w ? w->Find("edit_recipients") : nullptr;
        to = c ? c->text : "";
        return to == kAddress + ";";
    });
    Step("picked-into-to", picked, "To holds \"" + to + "\"");

    // The program in Chinese while the mail is open: the picker's book is
    // read again, under its new name.
    ASSERT_TRUE(Raise("Zennort"));
    ASSERT_TRUE(Click("Zennort", "btnmenu"));
    ASSERT_TRUE(ClickMenuEntry("menu_Language"));
    ASSERT_TRUE(ClickMenuEntry("submenu_language_2"));
    ASSERT_TRUE(Raise(kCompose));
    bool renamed = WaitText(kCompose, "个人通讯录");
    if (std::optional<Window> w = FindWindow(kCompose))
        renamed = renamed && !w->Shows("Personal address book");
    Shot("picker-in-chinese");
    Step("picker-follows-the-contacts", renamed, "the picker still shows the English book");
}

} // namespace
} // namespace road
