// The two checks of a shown window: every text a user sees fits the box it
// is drawn in (measured with the toolkit's own text layout), and every text
// is in the language in force. Each finding names the window, the control
// and the text.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>
#include <vector>

namespace look_test {

struct Finding
{
    std::string window;
    std::string control; // the control's name, else its class
    std::wstring text;
    std::string what; // "cut: needs WxH in WxH", "Chinese script in English", ...
};

std::string Describe(const Finding& f);

// A finding the suite accepts, with the reason; window and control are
// matched exactly, an empty one matches any.
struct KnownException
{
    const char* window;
    const char* control;
    const char* reason;
};

// Data the windows show (account names, addresses, folder names from a
// server, numbers) is not subject to the language check: controls whose
// name is listed here are left to the fit check only.
struct CheckOptions
{
    std::vector<std::wstring> dataControls;
    // Lists that are menus: their entries are the program's choices, checked
    // as a drop-down's are (other list rows are data).
    std::vector<std::wstring> menuLists;
};

// Walks every visible text control of the window's paint manager. A data
// row of a list or a tree may be cut, but then ends with the ellipsis and
// has its whole text as its tooltip.
// language: 0 Chinese, 1 English. texts, when given, counts the texts seen.
std::vector<Finding> CheckWindow(DuiLib::CPaintManagerUI& pm, const std::string& window, int language,
                                 const CheckOptions& options = {}, int* texts = nullptr);

// The language rule for one text: empty when it holds, else what is wrong.
std::string LanguageFault(const std::wstring& text, int language);

// Drops the findings a known exception covers.
std::vector<Finding> WithoutKnown(const std::vector<Finding>& found,
                                  const std::vector<KnownException>& known);

} // namespace look_test
