// Files dropped on windows and dragged out of them, offscreen.
#include "platform/dui/DragDrop.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Takes WM_DROPFILES in one of two ways: it reads names and point at once and frees the handle, or
// with keep set it stores the handle and leaves DragFinish to the test.
class CDropWnd : public CTestWnd
{
public:
    std::vector<std::wstring> dropped;
    POINT at{-1, -1};
    bool keep = false; // hold the drop handle for the test to read
    HDROP kept = nullptr;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg != WM_DROPFILES)
            return CTestWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
        auto drop = reinterpret_cast<HDROP>(wParam);
        bHandled = TRUE;
        if (keep) {
            kept = drop;
            return 0;
        }
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            // A null buffer gives the length without the terminator, 10 for "/tmp/b.eml". The
            // second call passes 11, and the terminator lands on the string's own closing null.
            std::wstring name(DragQueryFile(drop, i, nullptr, 0), L'\0');
            DragQueryFile(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
            dropped.push_back(name);
        }
        // The point must be read before DragFinish, which frees the handle.
        DragQueryPoint(drop, &at);
        DragFinish(drop);
        return 0;
    }
};

TEST(DragDrop, DroppedFilesReachOnlyAcceptingWindows)
{
    CDropWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"drop", WS_POPUP, 0, 0, 0, 300, 200), nullptr);
    // Created without WS_EX_ACCEPTFILES, the window refuses drops until DragAcceptFiles.
    EXPECT_FALSE(Offscreen::DropFiles(wnd.GetHWND(), {L"/tmp/a.txt"}, 10, 10));
    DragAcceptFiles(wnd.GetHWND(), TRUE);
    std::vector<std::wstring> files{L"/tmp/附件 1.pdf", L"/tmp/b.eml"};
    EXPECT_TRUE(Offscreen::DropFiles(wnd.GetHWND(), files, 40, 50));
    DuiPumpPending();
    EXPECT_EQ(wnd.dropped, files);
    EXPECT_EQ(wnd.at.x, 40);
    EXPECT_EQ(wnd.at.y, 50);
    // An empty list is refused even by an accepting window.
    EXPECT_FALSE(Offscreen::DropFiles(wnd.GetHWND(), {}, 1, 1));

    EXPECT_TRUE(DuiDragFilesOut(wnd.GetHWND(), {L"/tmp/mail.eml"}));
    EXPECT_EQ(Offscreen::LastDraggedFiles(), std::vector<std::wstring>{L"/tmp/mail.eml"});
    wnd.Close();
    DuiPumpPending();
}

TEST(DragDrop, QueryFileBoundsItsCopy)
{
    CDropWnd wnd;
    wnd.keep = true;
    ASSERT_NE(wnd.Create(nullptr, L"drop", WS_POPUP, WS_EX_ACCEPTFILES, 0, 0, 300, 200), nullptr);
    ASSERT_TRUE(DuiDeliverDroppedFiles(wnd.GetHWND(), {L"/tmp/longname.txt"}, {0, 0}));
    DuiPumpPending();
    ASSERT_NE(wnd.kept, nullptr);
    wchar_t buf[6];
    std::fill(std::begin(buf), std::end(buf), L'#');
    // Six characters of room hold five of the name and the terminator. The '#' filling shows that
    // the terminator was written by the call.
    EXPECT_EQ(DragQueryFile(wnd.kept, 0, buf, 6), 5u);
    EXPECT_EQ(std::wstring(buf), L"/tmp/");
    EXPECT_EQ(DragQueryFile(wnd.kept, 1, buf, 6), 0u); // no second file
    EXPECT_EQ(DragQueryFile(wnd.kept, 0, buf, 0), 0u);
    DragFinish(wnd.kept);
    wnd.Close();
    DuiPumpPending();
}

TEST(DragDrop, UriListsKeepOnlyLocalFiles)
{
    // Both CRLF and LF end a line. The comment, the http address, the foreign host and the name
    // with an encoded NUL are dropped; localhost counts as local, and %E4%BD%A0 decodes as UTF-8.
    auto files = DuiParseUriList("# c\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/tmp/c\nhttp://x/y\r\n"
                                 "file://other/etc/z\r\nfile:///tmp/nul%00.txt\r\nfile:///tmp/%E4%BD%A0\r\n");
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/a b.txt", L"/tmp/c", L"/tmp/你"}));
    // The round trip holds only if both the space and the percent sign are escaped on the way out.
    EXPECT_EQ(DuiParseUriList(DuiMakeUriList({L"/tmp/x y%.eml"})),
              std::vector<std::wstring>{L"/tmp/x y%.eml"});
}

} // namespace
