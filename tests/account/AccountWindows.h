// Shared support of the account-window tests: the engine on a scratch
// database pointed at the security-center peer, the mail view's state, a
// preset file, and driving a dialog offscreen inside its modal loop.
#pragma once

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"
#include "account/ModalScript.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "platform/dui/Offscreen.h"
#include "platform/dui/UIlib.h"
#include "security/client/PeerFixture.h"
#include "tests/engine/protocol/MailServers.h"
#include "toolkit/ImageDiff.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace account_test {

namespace fs = std::filesystem;

// Pumps the loop until done() or the bound; false when the bound passed.
inline bool WaitUntil(const std::function<bool()>& done, int boundMs = 30000)
{
    return test_wait::WaitUntil(
        done, std::chrono::milliseconds(boundMs), [] { DuiPumpPending(); }, std::chrono::milliseconds(5));
}

inline void ClickOn(DuiLib::CPaintManagerUI& pm, const wchar_t* name)
{
    DuiLib::CControlUI* c = pm.FindControl(name);
    ASSERT_NE(c, nullptr) << WideToUtf8(name);
    // A resize lays the controls out again on the next paint.
    UpdateWindow(pm.GetPaintWindow());
    const RECT rc = c->GetPos();
    DuiLib::Offscreen::Click(pm.GetPaintWindow(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

inline void TypeInto(DuiLib::CPaintManagerUI& pm, const wchar_t* name, const std::wstring& text)
{
    ClickOn(pm, name);
    DuiLib::Offscreen::Type(pm.GetPaintWindow(), text);
}

inline std::wstring TextOf(DuiLib::CPaintManagerUI& pm, const wchar_t* name)
{
    DuiLib::CControlUI* c = pm.FindControl(name);
    return c ? std::wstring(c->GetText().GetData()) : L"<missing>";
}

inline bool Shown(DuiLib::CPaintManagerUI& pm, const wchar_t* name)
{
    DuiLib::CControlUI* c = pm.FindControl(name);
    return c && c->IsVisible();
}

// Creates the window, runs script inside its modal loop, returns the result.
template <class Wnd>
int RunModal(Wnd& wnd, const wchar_t* windowName, const std::function<void(Wnd&, HWND)>& script,
             const std::function<void(HWND)>& beforeShow = {})
{
    const int r = RunModalScript<Wnd>(wnd, windowName, script, beforeShow);
    EXPECT_NE(r, -1) << "the window was not made";
    return r;
}

// A screenshot against tests/account/references/name; MAIL_UPDATE_REFERENCES
// makes the screenshot the reference.
inline void ExpectLooksLike(HWND h, const std::string& name)
{
    const std::string shot = (fs::temp_directory_path() / ("acct_" + std::to_string(getpid()) + name)).string();
    ASSERT_TRUE(DuiLib::Offscreen::Screenshot(h, shot));
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    const fs::path ref = fs::path(src ? src : ".") / "tests/account/references" / name;
    if (std::getenv("MAIL_UPDATE_REFERENCES")) {
        fs::create_directories(ref.parent_path());
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
    }
    const toolkit_test::ImageDiff d = toolkit_test::ComparePng(shot, ref.string());
    fs::remove(shot);
    ASSERT_TRUE(d.comparable) << name << ": no reference or another size";
    EXPECT_LT(d.meanAbs, 3.0) << name;
    EXPECT_LT(d.changedFraction, 0.02) << name;
}

// The texts the account windows show, as the English resource library has them.
void LoadAccountTexts();

class AccountWindowTest : public PeerTest
{
protected:
    static void SetUpTestSuite()
    {
        PeerTest::SetUpTestSuite();
        const char* bin = std::getenv("MAIL_BIN_DIR");
        DuiLib::CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : ".") + L"/skin/").c_str());
        LoadAccountTexts();
    }
    void SetUp() override;
    void TearDown() override;

    // The engine anew on the same database.
    void RestartCenter();
    // EmailAddressSetting.xml in the program folder: example.test on the test servers.
    void WritePresets(bool pop3);

    MailServers servers;
    fs::path m_dir;
    std::string dbPath;
    std::unique_ptr<CControlCenter> center;
    std::unique_ptr<CEmailWnd> view;
};

} // namespace account_test
