/*
 * Checks the text form of a mail's attachment list in both directions, with ParseAttachmentList
 * reading and FormatAttachmentList writing it. Entries are joined by ";" and their fields by "|",
 * starting with a position counted from 1. Stored samples are split at ";" before parsing, and the
 * items are compared with expected ones or written back and compared with the sample.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <vector>

#include "common/AttachmentList.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "TempDir.h"

namespace {

// Passed to the parser as the location for entries without a link of their own.
const std::wstring kCache = L"/vol/DazeroVevor/a@x.cn/202612/uid-7/";

// MAIL_FIXTURES overrides the folder; otherwise it is found from this source file's path, two
// levels up, which needs that path to be valid at run time.
std::string Fixture(const char* name)
{
    const char* env = std::getenv("MAIL_FIXTURES");
    std::filesystem::path dir = env ? env : std::filesystem::path(__FILE__).parent_path() / "../../fixtures";
    return TempDir::ReadFile(dir / "attachment_lists" / name);
}

EmailAttachItem Item(std::wstring name, std::wstring size, std::wstring location)
{
    EmailAttachItem item;
    item.strFileName = std::move(name);
    item.strFileSize = std::move(size);
    item.strLocation = std::move(location);
    return item;
}

// The size check leaves this helper at once on a mismatch, so the iterator cannot run past the end
// of got.
void ExpectItems(const std::list<EmailAttachItem>& got, const std::vector<EmailAttachItem>& want)
{
    ASSERT_EQ(got.size(), want.size());
    auto it = got.begin();
    for (const auto& w : want) {
        EXPECT_EQ(WideToUtf8(it->strFileName), WideToUtf8(w.strFileName));
        EXPECT_EQ(WideToUtf8(it->strFileSize), WideToUtf8(w.strFileSize));
        EXPECT_EQ(WideToUtf8(it->strLocation), WideToUtf8(w.strLocation));
        ++it;
    }
}

TEST(AttachmentList, StoredColumnTexts)
{
    struct Case
    {
        const char* fixture;
        std::vector<EmailAttachItem> items;
    } cases[] = {
        {"two_files.txt", {Item(L"报告.pdf", L"20480", kCache), Item(L"photo.jpg", L"1536", kCache)}},
        {"link_and_file.txt",
         {Item(L"big.zip", L"", L"https://pan.example.cn/s/abc?x=1"), Item(L"notes.txt", L"12", kCache)}},
        // A ";" in a name costs that entry and, by position, every later one.
        {"semicolon_in_name.txt", {}},
        // Out-of-position pieces are skipped; fields after the third ignored.
        {"positions.txt", {Item(L"y.txt", L"2", kCache), Item(L"z.txt", L"", kCache)}},
        {"empty.txt", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Starts with a leftover item, so a parser that appends instead of replacing would fail.
        std::list<EmailAttachItem> items{Item(L"stale", L"", L"")};
        ParseAttachmentList(items, SplitString(Fixture(c.fixture), ";"), kCache);
        ExpectItems(items, c.items);
    }
}

TEST(AttachmentList, WritesWhatItReads)
{
    for (const char* fixture : {"two_files.txt", "link_and_file.txt"}) {
        std::list<EmailAttachItem> items;
        ParseAttachmentList(items, SplitString(Fixture(fixture), ";"), kCache);
        std::string text;
        FormatAttachmentList(items, text);
        // The link is written out again too, while the cache folder is supplied by the caller on
        // reading.
        EXPECT_EQ(text, Fixture(fixture));
    }
    std::string none;
    FormatAttachmentList(std::vector<EmailAttachItem>{}, none);
    EXPECT_EQ(none, "");
}

TEST(AttachmentList, SeparatorsInsideATextDoNotCostLaterEntries)
{
    std::vector<EmailAttachItem> items{Item(L"a;b|c.pdf", L"10", L"/local/dir/"),
                                       Item(L"d.txt", L"3", L"/local/dir/")};
    std::string text;
    FormatAttachmentList(items, text);
    // The ";" and "|" inside the first name become "_", so "a;b|c.pdf" is stored as "a_b_c.pdf"
    // and the second entry keeps position 2. The local folder is not written.
    EXPECT_EQ(text, "1|a_b_c.pdf|10;2|d.txt|3");
    std::vector<EmailAttachItem> back;
    ParseAttachmentList(back, SplitString(text, ";"), kCache);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].strFileName, L"d.txt");
}

} // namespace
