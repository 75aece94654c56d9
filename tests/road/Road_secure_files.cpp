// Road 7: a user's files on the encrypted volume and the tabs beside the
// mail. A text file of the security folder opens in the read-only reader
// (no outside program gets the plaintext), the reader's clipboard guard
// speaks English as the suite does and claims nothing it cannot do, and the
// mail tab's reading pane neither covers nor takes the clicks of the
// contacts tab, also once the window is maximised.
#include "road/harness/Road.h"

#include <fstream>

namespace road {
namespace {

class SecureFilesRoad : public Road
{
protected:
    // The security folder of the signed-in user on the mounted volume, once
    // the file box has made it.
    std::string PersonalFolder()
    {
        std::string found;
        WaitFor([&] {
            for (const std::string& m : Mounts()) {
                const fs::path folder = fs::path(m) / ("uid-" + CenterUser()) / "PersonalFolder";
                std::error_code ec;
                if (fs::is_directory(folder, ec)) {
                    found = folder.string();
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The first painted text of the main window that is exactly this, inside
    // the control of that name.
    std::optional<Box> PaintedIn(const std::string& control, const std::string& text, int ms = 20000)
    {
        std::optional<Box> at;
        WaitFor(
            [&] {
                auto w = FindWindow("Zennort");
                const Control* c = w ? w->Find(control) : nullptr;
                if (!c)
                    return false;
                for (const Painted& p : w->painted)
                    if (p.text == text && c->box.Contains(p.box)) {
                        at = p.box;
                        return true;
                    }
                return false;
            },
            ms);
        return at;
    }
};

TEST_F(SecureFilesRoad, SecureFiles)
{
    const std::string user = "anouk";
    PrepareSignedIn({{user, true, true}});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(StartAndSignIn());

    // Where the mail tab's reading pane lies, before the user goes elsewhere.
    const auto pane = WaitControl("Zennort", "Web_Email");
    ASSERT_TRUE(pane.has_value());
    Shot("mail-tab");

    // ---- the contacts tab, where the reading pane was ----
    ASSERT_TRUE(Click("Zennort", "tabaddressbook"));
    // A contact to look at: the personal book is empty.
    ASSERT_TRUE(Click("Zennort", "NewContactBtn"));
    ASSERT_TRUE(WaitControl("NewGroupWnd", "FName"));
    ASSERT_TRUE(Fill("NewGroupWnd", "FName", "Berg"));
    ASSERT_TRUE(Fill("NewGroupWnd", "LName", "Anna"));
    ASSERT_TRUE(Fill("NewGroupWnd", "EmailName0", "anna@example.test"));
    ASSERT_TRUE(Click("NewGroupWnd", "Save0"));
    ASSERT_TRUE(WaitWindowGone("NewGroupWnd"));
    // Maximised, the contacts tab is all the user sees: where the mail tab's
    // pane lay, a click and a copy reach nothing of the mail tab.
    const auto before = FindWindow("Zennort");
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(Click("Zennort", "maxbtn"));
    ASSERT_TRUE(WaitFor([&] {
        auto w = FindWindow("Zennort");
        return w && w->box.w > before->box.w;
    }));
    ASSERT_TRUE(ClickText("Zennort", "All contacts"));
    ASSERT_TRUE(ClickText("Zennort", "anna@example.test"));
    const auto editor = WaitControl("Zennort", "ShowEdit");
    ASSERT_TRUE(editor.has_value()) << "the contact's detail did not show";
    const auto now = FindWindow("Zennort");
    ASSERT_TRUE(now.has_value());
    Shot("contacts-maximised");
    const std::string copied =
        CopyText(now->box.x + pane->box.x - before->box.x + pane->box.w / 2,
                 now->box.y + pane->box.y - before->box.y + 40, "No mail selected", 3000);
    Step("contacts-without-mail-pane", copied.find("No mail selected") == std::string::npos,
         "the mail tab's pane lies over the contacts tab: a copy there gave \"" + copied + "\"");
    // The contact's "Editor" link.
    ClickAt(editor->box.cx(), editor->box.cy());
    Step("contact-editor", WaitControl("Zennort", "Save0", 5000).has_value(),
         "the Editor link took no click");
    Click("Zennort", "Cancel0", 3000);

    // ---- a text file of the security folder ----
    ASSERT_TRUE(Click("Zennort", "tabTamsick"));
    const std::string personal = PersonalFolder();
    ASSERT_FALSE(personal.empty()) << "the file box made no security folder on the volume";
    std::ofstream(personal + "/road-notes.txt") << "road seven notes\n";
    ASSERT_TRUE(ClickText("Zennort", "Security folder"));
    const auto row = PaintedIn("file_list", "road-notes.txt");
    ASSERT_TRUE(row.has_value()) << "the file is not listed";
    DoubleClickAt(row->cx(), row->cy());
    const auto reader = WaitWindow("road-notes.txt", 30000);
    Shot("reader");
    if (!Step("filebox-opens-reader", reader && reader->pid != ProgramPid(),
              "no reader window: " + WaitPrompt(2000)))
        return;

    // ---- the reader's guard, in the suite's language ----
    // Another program copies while the reader is in front.
    program_test::RunOutput(
        {"timeout", "10", "xclip", "-selection", "clipboard", "-i", personal + "/road-notes.txt"});
    std::string clip;
    WaitFor([&] {
        clip = program_test::RunOutput({"xclip", "-o", "-selection", "clipboard"});
        return !clip.empty() && clip.find("road seven notes") == std::string::npos;
    });
    Step("reader-guard-english",
         !clip.empty() && !HasChinese(clip) && clip.find("copied") != std::string::npos &&
             clip.find("screenshot") == std::string::npos,
         "the clipboard holds: " + clip);
    ClickAt(reader->box.cx(), reader->box.cy());
    Key("alt+F4");
    Step("reader-closes", WaitWindowGone("road-notes.txt", 10000), "the reader stayed open");
}

} // namespace
} // namespace road
