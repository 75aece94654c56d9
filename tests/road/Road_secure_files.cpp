// Road 7: a user's files on the encrypted volume and the tabs beside the
// mail. A text file of the security folder opens in the read-only reader
// (no outside program gets the plaintext), the reader's clipboard guard
// speaks English as the suite does and claims nothing it cannot do, and the
// mail tab's reading pane neither covers nor takes the clicks of the
// contacts tab, also once the window is maximised. The contacts tab, its
// new-contact dialog, the file box and the reader show no Chinese in
// English; switched to Chinese, the tabs and the reader keep no English text
// of theirs (names and data aside) and the guard speaks Chinese.
#include "road/harness/Road.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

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

// The lines of a window's text in Chinese that it showed in English too and
// that hold Latin letters: texts left untranslated. Addresses, file names
// the user's own contact, the file's words and the product's names are
// data.
std::string Untranslated(const std::string& english, const std::string& chinese)
{
    std::set<std::string> before;
    std::istringstream e(english);
    for (std::string line; std::getline(e, line);)
        before.insert(line);
    std::string out;
    std::istringstream c(chinese);
    for (std::string line; std::getline(c, line);) {
        const bool latin = std::any_of(line.begin(), line.end(),
                                       [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
        const bool data = line.find('@') != std::string::npos || line.find('.') != std::string::npos ||
                          line.find("Anna") != std::string::npos || line.find("road") != std::string::npos ||
                          line == "Zennort" || line == "Duva ziz";
        if (latin && !data && before.count(line))
            out += line + "\n";
    }
    return out;
}

TEST_F(SecureFilesRoad, SecureFiles)
{
    const std::string user = "anouk";
    PrepareSignedIn({{user, true, true}});
    ASSERT_FALSE(HasFailure());
    Deliver(user, "From: Grace Hopper <grace@example.test>\r\nTo: " + user +
                      "@example.test\r\nDate: Wed, 03 May 2017 08:00:00 +0000\r\nSubject: road seven mail\r\n"
                      "Content-Type: text/plain\r\n\r\nroad seven mail's body\r\n");
    ASSERT_TRUE(StartAndSignIn());

    // A mail read, so the pane holds its page (made with the first mail
    // shown); where it lies, before the user goes elsewhere.
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("All inbox"));
    ASSERT_TRUE(WaitMailListShows("road seven mail", 60000));
    ASSERT_TRUE(ClickText("Zennort", "road seven mail"));
    const auto pane = WaitControl("Zennort", "Web_Email");
    ASSERT_TRUE(pane.has_value());
    Shot("mail-tab");

    // ---- the contacts tab, where the reading pane was ----
    ASSERT_TRUE(Click("Zennort", "tabaddressbook"));
    // A contact to look at: the personal book is empty.
    ASSERT_TRUE(Click("Zennort", "NewContactBtn"));
    ASSERT_TRUE(WaitControl("NewGroupWnd", "FName"));
    const auto dialog = FindWindow("NewGroupWnd");
    const std::string dialogText = dialog ? dialog->Text() : "";
    Step("contact-dialog-english", dialog && !HasChinese(dialogText),
         "the new contact dialog:\n" + dialogText);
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
    const std::string contactsEnglish = now->Text();
    Step("contacts-english", !HasChinese(contactsEnglish),
         "the contacts tab in English:\n" + contactsEnglish);
    const std::string copied =
        CopyText(now->box.x + pane->box.x - before->box.x + pane->box.w / 2,
                 now->box.y + pane->box.y - before->box.y + 40, "road seven mail", 3000);
    Step("contacts-without-mail-pane", copied.find("road seven mail") == std::string::npos,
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
    auto files = FindWindow("Zennort");
    ASSERT_TRUE(files.has_value());
    const std::string filesEnglish = files->Text();
    Step("filebox-english", !HasChinese(filesEnglish), "the file box in English:\n" + filesEnglish);
    DoubleClickAt(row->cx(), row->cy());
    const auto reader = WaitWindow("road-notes.txt", 30000);
    Shot("reader");
    if (!Step("filebox-opens-reader", reader && reader->pid != ProgramPid(),
              "no reader window: " + WaitPrompt(2000)))
        return;

    // ---- the reader's guard, in the suite's language ----
    // Another program copies while the reader is in front: what the clipboard then holds.
    auto guard = [&] {
        program_test::RunOutput(
            {"timeout", "10", "xclip", "-selection", "clipboard", "-i", personal + "/road-notes.txt"});
        std::string held;
        WaitFor([&] {
            held = program_test::RunOutput({"xclip", "-o", "-selection", "clipboard"});
            return !held.empty() && held.find("road seven notes") == std::string::npos;
        });
        return held;
    };
    const std::string clip = guard();
    Step("reader-guard-english",
         !clip.empty() && !HasChinese(clip) && clip.find("copied") != std::string::npos &&
             clip.find("screenshot") == std::string::npos,
         "the clipboard holds: " + clip);
    const auto readerShown = FindWindow("road-notes.txt");
    const std::string readerEnglish = readerShown ? readerShown->Text() : "";
    Step("reader-english", readerShown && !HasChinese(readerEnglish),
         "the reader in English:\n" + readerEnglish);
    ClickAt(reader->box.cx(), reader->box.cy());
    Key("alt+F4");
    Step("reader-closes", WaitWindowGone("road-notes.txt", 10000), "the reader stayed open");
    // A person goes on once the main window is in front again: the reader's
    // window leaves the listing before the window manager has moved the focus.
    ASSERT_TRUE(WaitFor([&] { return ActiveWindowTitle() == "Zennort"; })) << ProgramState();

    // ---- the same windows in Chinese ----
    // The menu is the mail tab's.
    ASSERT_TRUE(Click("Zennort", "tabmail"));
    ASSERT_TRUE(Click("Zennort", "btnmenu"));
    ASSERT_TRUE(ClickMenuEntry("menu_Language"));
    ASSERT_TRUE(ClickMenuEntry("submenu_language_2"));
    ASSERT_TRUE(WaitFor([&] {
        auto c = WaitControl("Zennort", "tabTamsick", 1000);
        auto w = FindWindow("Zennort");
        return c && w && HasChinese(w->Text());
    }));
    auto shownIn = [&](const char* tab) {
        Click("Zennort", tab);
        WaitFor([] { return false; }, 1500); // its texts settle
        auto w = FindWindow("Zennort");
        return w ? w->Text() : std::string();
    };
    const std::string filesChinese = shownIn("tabTamsick");
    Shot("filebox-chinese");
    const std::string filesLeft = Untranslated(filesEnglish, filesChinese);
    Step("filebox-chinese", HasChinese(filesChinese) && filesLeft.empty(),
         "the file box in Chinese shows in English:\n" + filesLeft);
    // The switch rebuilt the tree: the folder again.
    ClickText("Zennort", "安全文件夹");
    const auto again = PaintedIn("file_list", "road-notes.txt");
    if (again) {
        DoubleClickAt(again->cx(), again->cy());
        const auto readerChinese = WaitWindow("road-notes.txt", 30000);
        Shot("reader-chinese");
        const std::string text = readerChinese ? readerChinese->Text() : "";
        const std::string left = Untranslated(readerEnglish, text);
        Step("reader-chinese", readerChinese && left.empty(),
             "the reader in Chinese shows in English:\n" + left);
        const std::string held = readerChinese ? guard() : "";
        Step("reader-guard-chinese", HasChinese(held), "the clipboard holds: " + held);
        if (readerChinese) {
            ClickAt(readerChinese->box.cx(), readerChinese->box.cy());
            Key("alt+F4");
            WaitWindowGone("road-notes.txt", 10000);
        }
    } else {
        Step("reader-chinese", false, "the file is not listed in Chinese");
    }
    const std::string contactsChinese = shownIn("tabaddressbook");
    Shot("contacts-chinese");
    const std::string contactsLeft = Untranslated(contactsEnglish, contactsChinese);
    Step("contacts-chinese", HasChinese(contactsChinese) && contactsLeft.empty(),
         "the contacts tab in Chinese shows in English:\n" + contactsLeft);
}

} // namespace
} // namespace road
