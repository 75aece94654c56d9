// Road 6: a user ends the program six ways: Exit from the main menu, Exit
// from the tray icon's menu, the session's SIGTERM, SIGHUP as a terminal
// closes, Ctrl+C's SIGINT and kill -9. After each
// the encrypted volume is no longer in /proc/mounts; the next start finds
// the account and its mail without another receive, with the volume once. With a
// keyring on the desktop the volume does not open with the pass-phrase that
// every installation is shipped with.
#include "road/harness/Road.h"

#include "common/CppSQLite3.h"
#include "common/Drummage.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace road {
namespace {

class ExitRoad : public Road
{
protected:
    RoadOptions Options() const override
    {
        RoadOptions o;
        o.tray = true;
        o.keyring = true;
        return o;
    }

    // What the mail database's account rows give with the cipher keyed by
    // their own address.
    std::string RowPasswords()
    {
        CppSQLite3DB db;
        if (db.open((Install().DataFolder() + "VorUzur.sqlite").c_str()) != SQLITE_OK)
            return "(no database)";
        std::string found;
        for (CppSQLite3Query q =
                 db.execQuery("SELECT aEmailAddress, aPassword, aVerifyPassword FROM Account");
             !q.eof(); q.nextRow())
            for (int column : {1, 2}) {
                std::string clear;
                DecryptStoredText(q.getStringField(0), q.getStringField(column), clear);
                found += clear;
            }
        return found;
    }

    // What someone with a copy of the data folder tries: the container with
    // the pass-phrase every installation is shipped with. True when it opens.
    bool OpensWithShippedPassphrase()
    {
        std::ifstream in(Install().bin + "config/Deployment.xml");
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string open = "<VolumePassphraseSource>";
        const size_t from = xml.find(open) + open.size();
        std::string shipped;
        CDrummage::Md5Hex(xml.substr(from, xml.find('<', from) - from), shipped);
        const std::string pass = Install().root + "/shipped-pass", probe = Install().root + "/probe";
        std::ofstream(pass) << shipped << "\n";
        fs::create_directories(probe);
        const std::string container =
            Install().env.at("XDG_DATA_HOME") + "/brannock/volume/Hollisk/HolliskVolume";
        const std::string log = Install().root + "/probe.txt";
        const bool opened = Run({"gocryptfs", "-q", "-nosyslog", "-passfile", pass, container, probe}, log) == 0;
        if (opened)
            Run({"fusermount3", "-u", probe}, log);
        return opened;
    }

    // The tray's menu is the desktop's own (GTK), not a window of the
    // toolkit: its last item, Exit, 170 pixels below the icon (see
    // tests/shell/program/ProgramTest.cpp). False when the icon or its menu
    // does not show.
    bool ExitFromTray()
    {
        if (!Step("tray-icon-shows", WaitFor([&] { return !RegionIsPlain({kTrayX - 8, kTrayY - 8, 16, 16}); }, 20000),
                  std::string("the program docked no icon in the road's tray (") +
                      (TrayTakesIcons() ? "the tray owns" : "nobody owns") + " the screen's tray selection)"))
            return false;
        ClickAt(kTrayX, kTrayY, 3);
        // The menu opens a moment after the click, later on a busy machine:
        // its Exit is clicked once the menu shows there.
        if (!Step("tray-menu-shows", WaitFor([&] { return !RegionIsPlain({kTrayX + 10, kTrayY + 160, 60, 20}); }, 20000),
                  "no menu below the tray icon after its right click"))
            return false;
        Shot("tray-menu");
        ClickAt(kTrayX + 40, kTrayY + 170);
        return true;
    }

    static constexpr int kTrayX = 14, kTrayY = 14; // the tray's first icon
};

TEST_F(ExitRoad, Exit)
{
    const std::string user = "ursula";
    PrepareSignedIn({{user, true, true}});
    ASSERT_FALSE(HasFailure());
    Deliver(user, "From: Otto <otto@example.test>\r\nTo: ursula@example.test\r\nSubject: road6 kept mail\r\n"
                  "Content-Type: text/plain\r\n\r\nstill here\r\n");
    ASSERT_TRUE(StartAndSignIn());
    ASSERT_FALSE(Mounts().empty()) << "the volume is mounted while the program runs";
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    ASSERT_TRUE(WaitMailListShows("road6 kept mail", 60000));

    // What a failed unmount step says; the mounts are read once, as the
    // volume may go between two reads.
    auto StillMounted = [&] {
        const std::vector<std::string> mounts = Mounts();
        return "still mounted: " + (mounts.empty() ? std::string("nothing by now") : mounts.front());
    };
    const std::vector<std::pair<std::string, std::function<void()>>> exits = {
        {"menu",
         [&] {
             ASSERT_TRUE(MenuItem("menu_Quit")) << ProgramState();
             ASSERT_TRUE(AnswerPrompt("btnOk"));
         }},
        {"tray",
         [&] {
             ASSERT_FALSE(WaitPrompt().empty()) << "no exit question after the tray's Exit";
             ASSERT_TRUE(AnswerPrompt("btnOk"));
         }},
        {"sigterm", [&] { SignalProgram(SIGTERM); }},
        {"sighup", [&] { SignalProgram(SIGHUP); }},
        {"sigint", [&] { SignalProgram(SIGINT); }},
        {"kill", [&] { SignalProgram(SIGKILL); }},
    };
    for (const auto& [how, exit] : exits) {
        SCOPED_TRACE(how);
        if (how == "tray") {
            ASSERT_TRUE(ExitFromTray()) << "Exit from the tray could not be taken";
        }
        exit();
        ASSERT_FALSE(HasFatalFailure());
        // Nothing of the program runs after kill -9 but its volume's guard.
        if (how == "kill")
            ASSERT_EQ(WaitProgramEnd(30000), -1);
        else
            Step(how + "-ends", WaitProgramEnd(30000) == 0, "the program did not end with 0");
        Step(how + "-unmounted", WaitFor([&] { return Mounts().empty(); }, 30000), StillMounted());
        // The next start: signed in again, the mail is there before a receive.
        ASSERT_TRUE(StartAndSignIn());
        ASSERT_TRUE(ClickTreeRow("Inbox"));
        Step(how + "-next-start", WaitMailListShows("road6 kept mail", 20000), "the mail is not listed");
        Step(how + "-one-mount", Mounts().size() == 1, std::to_string(Mounts().size()) + " mounts");
    }
    ASSERT_TRUE(MenuItem("menu_Quit")) << ProgramState();
    ASSERT_TRUE(AnswerPrompt("btnOk"));
    EXPECT_EQ(WaitProgramEnd(30000), 0);
    Step("last-unmounted", WaitFor([&] { return Mounts().empty(); }, 30000), StillMounted());
    Step("copy-stays-closed", !OpensWithShippedPassphrase(),
         "the volume opens with the shipped pass-phrase: a copy of the data folder shows everything");
    // The account was written before the first start, as without a keyring:
    // the program moved its password to the keyring.
    Step("rows-hold-no-password", RowPasswords().empty(), "the database row opens: " + RowPasswords());
}

} // namespace
} // namespace road
