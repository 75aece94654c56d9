// The English library's texts that other code compares, searches for or
// joins into longer texts are exact, blanks and quotation marks included;
// and no Chinese text stands in for an English one.
#include "StringLibrarySupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using strings_test::FixtureIdentifiers;
using strings_test::Utf8;
using strings_test::WholeText;

// Both tests read through one static handle, loaded once for the suite and released after the last
// test.
class EnglishTextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { english_ = LoadLibraryW(L"PellomirEN.dll"); }
    static void TearDownTestSuite()
    {
        // Teardown also runs after a failed load, when the handle is still null.
        if (english_)
            FreeLibrary(english_);
        english_ = nullptr;
    }
    // A fatal failure here makes gtest skip the test body, so no test looks up texts through a
    // null handle.
    void SetUp() override { ASSERT_NE(english_, nullptr) << "PellomirEN.so beside the test program"; }

    static HMODULE english_;
};

HMODULE EnglishTextTest::english_ = nullptr;

// Texts of consecutive identifiers: texts[i] belongs to first + i. In the run that starts at
// 10069, "Deleted" has index 3 and so stands for 10072.
struct ExactRun
{
    unsigned first;
    std::vector<std::wstring> texts;
};

// Inserting or dropping a text inside a run shifts the identifiers of all that follow it, so a gap
// needs a new run: 10206 and 10208 are separate entries and 10207 goes unchecked. Blanks at either
// end count, as in "Sorting: Sender " against "Sorting: Date".
const ExactRun kExactEnglish[] = {
    {10069, {L"Draft box", L"Inbox", L"Sent", L"Deleted", L"Spam", L"My mail archive"}},
    {10100, {L"Outbox"}},
    {10008,
     {L"Common folder", L"All unread", L"Star mail", L"All inbox", L"All have been sent", L"All mail"}},
    {10015, {L"Sender", L"Subject", L"Date", L"Size", L"Sorting", L"Recipient", L"In folder"}},
    {10206, {L"Sorting: Sender "}},
    {10208, {L"Sorting: Date"}},
    {10078, {L"OK"}},
    {10081, {L"Cancel", L"Yes", L"No"}},
    {10091, {L"According to the main window"}},
    {10093, {L"Minimize Zennort mail", L"Charge new mail", L"Write new email", L"Exit"}},
    {10308, {L"Prompt", L"Charge is\" ", L"\" ", L"email", L"Large attachment\""}},
    {10316,
     {L"<p>Hi, I'm using Zennort, to share \"", L"\", fast and see it ~</p><br/>",
      L"Found new version Vintrel v", L"Found new version Zennort v", L"Upgrade now?"}},
    {37005, {L"Starting,Retry"}},
    {10272, {L"\r\nImport mail success:", L"\r\nImport mail failure:"}},
    {10277, {L"Verification code sent successfully"}},
    {10058, {L"Registered Zennort failure"}},
    {10001, {L"Stop"}},
    {10101, {L"Check pass", L"Upload to complete"}},
    {8130, {L"Upload to complete", L"Download is complete"}},
    {101,
     {L"Security cloud disk", L"Personal cloud disk", L"My cloud disk", L"My share", L"Email big attachments",
      L"Cloud disk recycle bin", L"Enterprise cloud disk", L"Enterprise recycle bin"}},
    {126, {L"Receive share "}},
    {235, {L"SPAM"}},
    {410, {L"{u}{a}Check the details{/a}{/u}"}},
    {3146, {L" Byte"}},
    {5105, {L"Corporate address book", L"Personal address book", L"Vintrel", L"All contacts"}},
    {5201, {L" Frequent contacts"}},
    {30412, {L"EN", L"CH"}},
    {35001,
     {L"Send", L"Save", L"Attachment", L"Large attachment", L"  SM9", L"Sender:", L"Recipient", L"Cc", L"Blinder",
      L"Subject", L"Safety envelope", L"Read receipt", L"After reading destroyed", L"Attachment read-only",
      L"Limit transmit", L"Offline look up"}},
};

TEST_F(EnglishTextTest, TextsOtherCodeUsesAreExact)
{
    for (const ExactRun& run : kExactEnglish)
        for (std::size_t i = 0; i < run.texts.size(); ++i) {
            unsigned id = run.first + static_cast<unsigned>(i);
            // Both sides become UTF-8 so that a failure prints readable text. An identifier
            // without a text yields an empty string and fails against its listed words, and the
            // loop goes on to report further mismatches.
            EXPECT_EQ(Utf8(WholeText(english_, id)), Utf8(run.texts[i])) << "identifier " << id;
        }
}

// Han characters or full-width punctuation in the English library are a
// Chinese text copied into the wrong twin.
TEST_F(EnglishTextTest, NoChineseInTheEnglishLibrary)
{
    // Collects the findings of the whole loop, so one run lists every offending identifier instead
    // of stopping at the first.
    std::ostringstream faults;
    for (unsigned id : FixtureIdentifiers()) {
        std::wstring text = WholeText(english_, id);
        // The ranges are CJK punctuation, Han characters and full-width forms. The full-width
        // comma U+FF0C is caught, while a curly quote such as U+201C lies outside all three and
        // passes.
        for (wchar_t c : text)
            if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) ||
                (c >= 0xFF00 && c <= 0xFFEF)) {
                faults << id << ": \"" << Utf8(text) << "\"\n";
                // One hit is enough; without the break a text would be listed once for each such
                // character.
                break;
            }
    }
    EXPECT_TRUE(faults.str().empty()) << faults.str();
}

} // namespace
