// The settings dialog against a real AutoLogin.xml and the XDG autostart
// folder; the receive-count field's reading.
#include "client/ui/small/MenuSetting.h"
#include "client/ui/small/RecvNumWnd.h"
#include "tests/small/SmallWindows.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace small_test;
using namespace DuiLib;

namespace {

// A file that cannot be opened reads as an empty string, so a later find on the result gives npos
// instead of throwing.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lets the tests reach the dialog object, which deletes itself.
class TestMenuSetting : public CMenuSetting
{
public:
    using CMenuSetting::GetPaintManager;
};

// Each test gets its own program folder, and XDG_CONFIG_HOME points inside it, so the autostart
// entry is written and looked for there and not in the real user's configuration.
class SmallSettings : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadSmallWindowTexts(); }
    void SetUp() override
    {
        g_nLanguage = 1;
        dir = MakeProgramFolder("settings");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, because the pointer from getenv may no longer hold after it. An
        // unset variable is kept as an empty string, which TearDown turns back into unset.
        oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        if (oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        OverrideProgramFolder("");
        fs::remove_all(dir);
    }
    void WriteAutoLogin(const char* body)
    {
        // Null removes the file, including one left by an earlier round. Any other body replaces
        // the whole file, and the temporary stream closes at the end of its statement, so the text
        // is on disk before a dialog opens.
        if (!body) {
            fs::remove(dir / "AutoLogin.xml");
            return;
        }
        std::ofstream(dir / "AutoLogin.xml")
            << "<?xml version=\"1.0\" ?>\n<AutoLogin>" << body << "</AutoLogin>\n";
    }
    fs::path Entry() const { return dir / "config" / "autostart" / "BrannockClient.desktop"; }
    // Runs the dialog; script acts inside its modal loop. The box's state
    // at the start goes to checked.
    int Run(const std::function<void(CPaintManagerUI&, HWND)>& script, bool* checked = nullptr)
    {
        // Made on the heap without a delete here because the dialog frees itself; it must not be
        // touched after RunModal returns.
        auto* dialog = new TestMenuSetting;
        return RunModal<TestMenuSetting>(*dialog, L"MenuSetting", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            EXPECT_EQ(TextOf(pm, L"titletext"), L"Setting");
            EXPECT_EQ(TextOf(pm, L"checkdetail"), L"Since launch of boot Zennort");
            // Read before the script runs, since the script may flip the box or close the window.
            if (checked)
                *checked = static_cast<COptionUI*>(pm.FindControl(L"autorun"))->IsSelected();
            script(pm, h);
        });
    }

    fs::path dir;
    std::string oldConfig;
};

TEST_F(SmallSettings, StartsFromTheStoredValue)
{
    // A missing file, a missing element and the text 0 leave the box clear. Other text ticks it,
    // and so does an element that is present but empty.
    const struct
    {
        const char* body; // nullptr: no file
        bool checked;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"<iSkin>1</iSkin>", false},
        {"<Hollisk>0</Hollisk>", false},
        {"<Hollisk>1</Hollisk>", true},
        {"<Hollisk>yes</Hollisk>", true},
        {"<Hollisk></Hollisk>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "(no file)");
        WriteAutoLogin(c.body);
        // Starts as the opposite of the expected value, so a run that never reads the box fails.
        bool checked = !c.checked;
        Run([](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"cancelbtn"); }, &checked);
        EXPECT_EQ(checked, c.checked);
    }
}

TEST_F(SmallSettings, OkWritesTheValueAndTheAutostartEntry)
{
    WriteAutoLogin("<iSkin>2</iSkin><Hollisk>0</Hollisk>");
    // Tick and OK: "1" and the entry with the program's path.
    EXPECT_EQ(Run([](CPaintManagerUI& pm, HWND) {
                  ClickOn(pm, L"autorun");
                  ClickOn(pm, L"okbtn");
              }),
              1);
    EXPECT_NE(ReadAll(dir / "AutoLogin.xml").find("<Hollisk>1</Hollisk>"), std::string::npos);
    // Saving must change the one element and keep its neighbours.
    EXPECT_NE(ReadAll(dir / "AutoLogin.xml").find("<iSkin>2</iSkin>"), std::string::npos);
    ASSERT_TRUE(fs::exists(Entry()));
    // The link names the running test binary, which is the program the entry has to start.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(ReadAll(Entry()).find("Exec=\"" + exe + "\"\n"), std::string::npos) << ReadAll(Entry());

    // Cancel, close and Escape change nothing, even with the box flipped.
    const std::string before = ReadAll(dir / "AutoLogin.xml");
    // The box starts ticked in each round, because the file still holds 1. The click clears it, so
    // a save by mistake would write 0 and fail the comparison with the earlier text.
    for (const wchar_t* how : {L"cancelbtn", L"closebtn", L"escape"}) {
        SCOPED_TRACE(WideToUtf8(how));
        const int r = Run([&](CPaintManagerUI& pm, HWND h) {
            ClickOn(pm, L"autorun");
            if (std::wstring(how) == L"escape") {
                Offscreen::Key(h, VK_ESCAPE);
                // The window still exists right after the key. Escape ends the run with 0, the two
                // buttons with 8.
                EXPECT_TRUE(IsWindow(h));
            } else {
                ClickOn(pm, how);
            }
        });
        EXPECT_EQ(r, std::wstring(how) == L"escape" ? 0 : 8);
        EXPECT_EQ(ReadAll(dir / "AutoLogin.xml"), before);
        EXPECT_TRUE(fs::exists(Entry()));
    }

    // Untick and Enter: "0" and no entry.
    bool checked = false;
    EXPECT_EQ(Run(
                  [](CPaintManagerUI& pm, HWND h) {
                      ClickOn(pm, L"autorun");
                      Offscreen::Key(h, VK_RETURN);
                  },
                  &checked),
              1);
    // The box opened ticked, so the stored 1 outlived the three abandoned runs.
    EXPECT_TRUE(checked);
    EXPECT_NE(ReadAll(dir / "AutoLogin.xml").find("<Hollisk>0</Hollisk>"), std::string::npos);
    EXPECT_FALSE(fs::exists(Entry()));
}

TEST(SmallReceiveCount, CountFieldReading)
{
    // Leading digits count and reading stops at the first other character, so 12abc gives 12. A
    // sign or a space in front gives 0. The largest 32-bit value is accepted, and one more gives 0
    // instead of wrapping or being cut to the limit.
    const struct
    {
        const wchar_t* text;
        int32_t count;
    } cases[] = {
        {L"20", 20},
        {L"abc", 0},
        {L"", 0},
        {L"12abc", 12},
        {L"-5", 0},
        {L"007", 7},
        {L"2147483647", 2147483647},
        {L"2147483648", 0},
        {L"99999999999", 0},
        {L" 5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        EXPECT_EQ(CRecvNumWnd::ParseCount(c.text), c.count);
    }
}

} // namespace
