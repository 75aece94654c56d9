// Message boxes and file dialogs on the offscreen backend: calls are recorded
// and answered from the test's queue.
#include "platform/dui/Dialogs.h"
#include "platform/dui/UIlib.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

// A queued answer counts only if the box has that button; otherwise the box is dismissed.
// Dismissal gives Cancel where there is one, No on a yes/no box and OK on a box with nothing else.
TEST(Dialogs, MessageBoxAnswersOnlyWithItsButtons)
{
    struct
    {
        UINT type;
        int queued; // 0: nothing queued, the box is dismissed
        int expected;
    } cases[] = {
        {MB_OK, 0, IDOK},
        {MB_OKCANCEL, IDOK, IDOK},
        {MB_OKCANCEL, 0, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES, IDYES},
        {MB_YESNO, 0, IDNO},
        {MB_YESNO, IDOK, IDNO}, // no OK button on this box
        {MB_YESNOCANCEL, IDNO, IDNO},
        {MB_RETRYCANCEL, IDRETRY, IDRETRY},
    };
    for (auto& c : cases) {
        // The record is shared by all calls, so it is emptied to leave exactly one entry per case.
        Offscreen::DialogCalls().clear();
        if (c.queued)
            Offscreen::QueueMessageBoxAnswer(c.queued);
        EXPECT_EQ(MessageBox(nullptr, L"删除这封邮件？", L"Mail", c.type), c.expected)
            << c.type << " " << c.queued;
        ASSERT_EQ(Offscreen::DialogCalls().size(), 1u);
        EXPECT_EQ(Offscreen::DialogCalls()[0].kind, L"message");
        EXPECT_EQ(Offscreen::DialogCalls()[0].text, L"删除这封邮件？");
        EXPECT_EQ(Offscreen::DialogCalls()[0].type, c.type);
    }
}

TEST(Dialogs, FileDialogsRecordAndAnswer)
{
    Offscreen::DialogCalls().clear();
    const wchar_t filter[] = L"Mail\0*.eml;*.msg\0All\0*.*\0";
    // The length counts the embedded nulls and the closing one; a plain string length would stop
    // after "Mail". Names and patterns alternate, so four strings give two filters.
    auto filters = DuiParseFilterString(filter, sizeof filter / sizeof filter[0]);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].patterns, L"*.eml;*.msg");
    EXPECT_EQ(filters[1].name, L"All");

    // Starts with an entry, to show that a cancelled dialog empties the list.
    std::vector<std::wstring> paths{L"stale"};
    EXPECT_FALSE(DuiOpenFileDialog(nullptr, L"Attach", filters, true, paths)); // cancelled
    EXPECT_TRUE(paths.empty());
    // One queued answer serves one dialog and carries all its chosen paths.
    Offscreen::QueueDialogAnswer({L"/tmp/a.eml", L"/tmp/b.eml"});
    EXPECT_TRUE(DuiOpenFileDialog(nullptr, L"Attach", filters, true, paths));
    EXPECT_EQ(paths.size(), 2u);

    std::wstring path;
    Offscreen::QueueDialogAnswer({L"/tmp/out.eml"});
    EXPECT_TRUE(DuiSaveFileDialog(nullptr, L"Save", filters, L"Subject.eml", path));
    EXPECT_EQ(path, L"/tmp/out.eml");
    // An empty answer also means cancelled. The path still holds the saved file's name here, so
    // the check below shows that it is cleared.
    Offscreen::QueueDialogAnswer({});
    EXPECT_FALSE(DuiChooseFolderDialog(nullptr, L"Folder", path));
    EXPECT_EQ(path, L"");

    auto& calls = Offscreen::DialogCalls();
    // Cancelled dialogs are recorded too: two open, one save, one folder.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, L"open");
    EXPECT_TRUE(calls[0].multiSelect);
    EXPECT_EQ(calls[2].kind, L"save");
    EXPECT_EQ(calls[2].text, L"Subject.eml");
    EXPECT_EQ(calls[3].kind, L"folder");
}

} // namespace
