// The two deliverables that carry the control set, loaded as they ship: each
// keeps its own box choice, menu flag, new-file name, sort column and picker
// folder. A value either of them exported would be bound to one copy for
// both by the dynamic linker.
#include "platform/win/Module.h"

#include <gtest/gtest.h>

#include <string>

TEST(LibraryValues, EachDeliverableKeepsItsOwnControlSetValues)
{
    const struct
    {
        const char* library;
        const char* exported; // its own interface, which must be there
    } libraries[] = {
        {"libUlverin.so", "_ZN11CUlverinWnd15SortByShareDateEv"},
        {"libTamsick.so", "_ZN11CWndTamsick15ShowNewFileMenuEPN6DuiLib10CControlUIE"},
    };
    for (const auto& l : libraries) {
        const std::string name = l.library;
        HMODULE module = LoadLibraryW(std::wstring(name.begin(), name.end()).c_str());
        ASSERT_NE(module, nullptr) << l.library;
        EXPECT_NE(GetProcAddress(module, l.exported), nullptr) << l.library;
        for (const char* value : {"g_nMessageBoxChoice", "g_bMenuAlive", "g_strNewFileTemplate",
                                  "g_nSortColumn", "g_strBrowseLastFolder"})
            EXPECT_EQ(GetProcAddress(module, value), nullptr) << l.library << ": " << value;
    }
}
