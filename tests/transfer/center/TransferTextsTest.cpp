// The transfer texts from both string libraries, the state texts of tasks
// and the comparisons of the lists' columns.
#include "client/transfer/TransferStatus.h"
#include "client/transfer/TransferTexts.h"

#include <gtest/gtest.h>

namespace {

// Checks the texts that the transfer lists show, which live in state shared by the whole process.
// SetTransferLanguage picks the library, LoadTransferTexts then fills the texts, and
// FreeTransferTexts ends their use, so tests that need texts set the language and load again.
TEST(TransferTexts, BothLanguagesAndTheTaskKindWords)
{
    SetTransferLanguage(1);
    LoadTransferTexts();
    EXPECT_EQ(GetTransferTexts().strUploadComplete, "Upload to complete");
    EXPECT_EQ(GetTransferTexts().strDownloadComplete, "Download is complete");
    EXPECT_EQ(GetTransferText(8101),
              L"Horizontal layout control initialization failed, please check the XML file!");
    EXPECT_EQ(GetTransferText(8104), L"File upload(0)");
    EXPECT_EQ(GetTransferText(8206), L"Remove all the record has been completed");
    SetTransferLanguage(0);
    LoadTransferTexts();
    // For flag 0 the wording is not pinned, only that it is present and differs from the English.
    EXPECT_FALSE(GetTransferTexts().strUploadComplete.empty());
    EXPECT_NE(GetTransferTexts().strUploadComplete, "Upload to complete");
    EXPECT_NE(GetTransferText(8104), L"File upload(0)");
    // Another flag loads nothing and keeps the texts.
    const std::wstring chinese = GetTransferText(8104);
    SetTransferLanguage(2);
    LoadTransferTexts();
    EXPECT_EQ(GetTransferText(8104), chinese);
    FreeTransferTexts();

    struct Kind
    {
        std::string word;
        int type;
    } kinds[] = {{"文件上传", 1}, {"文件下载", 2}, {"上传完成", 3}, {"下载完成", 3}, {"Upload", 9}};
    // The second argument is the fallback for unknown words: "Upload" is not a kind word, so 9
    // comes back. This runs after the texts are freed, so the words do not depend on the loaded
    // language.
    for (const Kind& k : kinds)
        EXPECT_EQ(TaskTypeFromWord(k.word, 9), k.type) << k.word;
    EXPECT_STREQ(GetPacketStatusName(PACKET_STATUS_WAIT_ABORT), "PACKET_STATUS_WAIT_ABORT");
    EXPECT_STREQ(GetPacketStatusName(9), "PACKET_STATUS_INVALID_NONE");
}

TEST(TransferTexts, StateTextsByStatusStageAndError)
{
    SetTransferLanguage(1);
    LoadTransferTexts();
    // The type chooses between upload and download wording, and the stage matters while running:
    // stage 1 gives the check text, stage 2 the percent. Errors 3, 4, 5 and 7 have fixed texts;
    // error 6 follows the type, so type 3 gives an empty text.
    struct Case
    {
        int status, type, stage, error, percent;
        std::wstring text;
    } cases[] = {
        {PACKET_STATUS_WAITING, 1, 1, 0, 0, L"Waiting for upload"},
        {PACKET_STATUS_WAITING, 2, 1, 0, 0, L"Waiting for download"},
        {PACKET_STATUS_RUNNING, 1, 1, 0, 0, L"Check pass"},
        {PACKET_STATUS_RUNNING, 2, 2, 0, 42, L"42%"},
        {PACKET_STATUS_PAUSED, 1, 2, 0, 10, L"Stop"},
        {PACKET_STATUS_SUCCESS, 1, 2, 0, 100, L"Upload to complete"},
        {PACKET_STATUS_SUCCESS, 2, 2, 0, 100, L"Download is complete"},
        {PACKET_STATUS_FAILED, 1, 2, 3, 0, L"Failed to open the file"},
        {PACKET_STATUS_FAILED, 1, 2, 4, 0, L"Local file has been change"},
        {PACKET_STATUS_FAILED, 2, 2, 5, 0, L"Network problems"},
        {PACKET_STATUS_FAILED, 1, 2, 6, 0, L"Upload failed"},
        {PACKET_STATUS_FAILED, 2, 2, 6, 0, L"Download failed"},
        {PACKET_STATUS_FAILED, 3, 2, 6, 0, L""},
        {PACKET_STATUS_FAILED, 2, 2, 7, 0, L"System is abnormal"},
        {PACKET_STATUS_ABORTED, 1, 2, 0, 0, L""},
    };
    for (const Case& c : cases) {
        auto p = CGrellin::GetPacketTransfer();
        p->m_nPacketStatus = c.status;
        p->m_nTaskType = c.type;
        p->m_nPacketStage = c.stage;
        p->m_nErrorCode = c.error;
        p->m_nPercent = c.percent;
        EXPECT_EQ(GetTransferStatusText(p), c.text) << c.status << "/" << c.type << "/" << c.error;
    }
    FreeTransferTexts();
}

TEST(TransferTexts, SizeAndPercentComparisons)
{
    // The size comparison weighs units, so 1.00G is above 999.00M. The number comparison does not:
    // its results fit comparing lengths first and characters second, which puts 9% below 10% and
    // the five characters of 1.00G below the seven of 999.00M. An empty text sorts first, and a
    // null one compares as equal.
    struct Case
    {
        const wchar_t *a, *b;
        int size, number;
    } cases[] = {
        {L"1.50KB", L"900B", 1, 1}, {L"900B", L"1.50KB", -1, -1}, {L"2.00M", L"2.00M", 0, 0},
        {L"9%", L"10%", -1, -1},    {L"10%", L"100%", -1, -1},    {L"99%", L"10%", 1, 1},
        {L"", L"1B", -1, -1},       {nullptr, L"1B", 0, 0},       {L"1.00G", L"999.00M", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareSizeTexts(c.a, c.b), c.size) << (c.a ? c.a : L"null") << " " << c.b;
        EXPECT_EQ(CompareNumberTexts(c.a, c.b), c.number) << (c.a ? c.a : L"null") << " " << c.b;
    }
}

} // namespace
