// Road 7: a user puts a contact into the personal address book on the
// contacts tab, opens a new mail, shows the recipient picker and
// double-clicks the contact there: the address lands in To.
#include "road/harness/Road.h"

namespace road {
namespace {

class Roads : public Road
{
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
}

} // namespace
} // namespace road
