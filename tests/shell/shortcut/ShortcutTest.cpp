// The shortcuts of every start: the applications menu always, the desktop
// only when it exists, an older entry replaced.
#include "client/app/Shortcut.h"
#include "common/PathHelpers.h"
#include "platform/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// HOME and the XDG folders in a fresh folder.
struct UserFolders
{
    // Declared first because the members below read root.path in their initialisers, and members
    // are built in declaration order.
    TestFolder root{"shortcut"};
    ScopedEnv home{"HOME", root.path};
    ScopedEnv data{"XDG_DATA_HOME", root.path + "/data"};
    ScopedEnv config{"XDG_CONFIG_HOME", root.path + "/config"};
    fs::path Desktop() const { return fs::path(root.path) / "Desktop"; }
    fs::path Applications() const { return fs::path(root.path) / "data/applications"; }
};

// A file that can't be opened reads as an empty string, so a missing entry fails the Name check
// below instead of throwing.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Shortcut, WrittenIntoTheApplicationsMenuAndAnExistingDesktop)
{
    // Older entries without a desktop is left out: the set-up writes into both folders, and an
    // ofstream does not create a missing one.
    struct Case
    {
        bool desktopExists;
        bool olderEntries;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        // A failure is tagged with both flags as digits, so "10" means a desktop without older
        // entries.
        SCOPED_TRACE(std::to_string(c.desktopExists) + std::to_string(c.olderEntries));
        // Built anew in each pass, so entries from one case can't satisfy the next.
        UserFolders user;
        if (c.desktopExists)
            fs::create_directories(user.Desktop());
        if (c.olderEntries) {
            // Only this case makes the menu folder beforehand; in the others CreateShortcut has to
            // cope without it.
            fs::create_directories(user.Applications());
            for (const fs::path& f : {user.Desktop(), user.Applications()})
                std::ofstream(f / "Zennort.desktop") << "[Desktop Entry]\nExec=/old/BrannockClient\n";
        }
        EXPECT_EQ(CreateShortcut(), 0);

        EXPECT_EQ(fs::exists(user.Desktop()), c.desktopExists); // never made
        std::vector<fs::path> written = {user.Applications() / "Zennort.desktop"};
        if (c.desktopExists)
            written.push_back(user.Desktop() / "Zennort.desktop");
        for (const fs::path& f : written) {
            const std::string entry = ReadAll(f);
            // The newline pins the end of the value, so a longer name would not match.
            EXPECT_NE(entry.find("Name=Zennort\n"), std::string::npos) << f;
            EXPECT_NE(entry.find("Comment=BrannockClient\n"), std::string::npos) << entry;
            EXPECT_NE(entry.find(GetProgramPathA()), std::string::npos) << entry;
            EXPECT_NE(entry.find("Path=" + GetModuleDirA()), std::string::npos) << entry;
            EXPECT_EQ(entry.find("/old/"), std::string::npos) << entry;
        }
    }
}
