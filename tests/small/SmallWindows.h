// Shared support of the small-window tests: the English texts, a scratch
// program folder, windows opened offscreen (the account tests' drivers).
#pragma once

#include "client/ui/frame/UIText.h"
#include "tests/account/AccountWindows.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/dui/Offscreen.h"
#include "platform/dui/UIlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace small_test {

namespace fs = std::filesystem;

// The English resource library and every block the small windows read.
void LoadSmallWindowTexts();
// A fresh folder under the temp folder, used as the program folder.
fs::path MakeProgramFolder(const std::string& name);

using account_test::ClickOn;
using account_test::RunModal;
using account_test::TextOf;
using account_test::WaitUntil;

// A screenshot against tests/small/references/name; MAIL_UPDATE_REFERENCES
// makes the screenshot the reference.
void ExpectLooksLike(HWND h, const std::string& name);

// Creates a window as its owner does and lets "windowinit" run.
template <class Wnd> HWND OpenShown(Wnd& wnd, const wchar_t* name = L"")
{
    HWND h = wnd.Create(nullptr, name, 0x10CF0000, 0x110);
    EXPECT_NE(h, nullptr);
    wnd.ShowWindow(true, false);
    DuiPumpPending();
    UpdateWindow(h);
    return h;
}

} // namespace small_test
