// Every message of the real-world corpus parses into the cache without a
// crash or hang, with its text decoded and its date as written.
#include "MessageTestUtil.h"

#include "client/engine/message/MessageText.h"
#include "common/PathHelpers.h"

#include <vmime/dateTime.hpp>

#include <regex>

namespace {

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(fs::path(getenv("MAIL_FIXTURES")) / "corpus"))
        if (e.is_regular_file() && e.path().extension() != ".md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Zone offset in minutes and local fields of the first Date header line.
bool HeaderDate(const std::string& raw, int& zone, std::string& local)
{
    static const std::regex date(
        R"(\nDate:[^\n]*?(\d{1,2}) +(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d{4}) +(\d\d):(\d\d):(\d\d) *([+-])(\d\d)(\d\d))",
        std::regex::icase);
    const std::string head = "\n" + raw.substr(0, raw.find("\n\n"));
    std::smatch m;
    if (!std::regex_search(head, m, date))
        return false;
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const int month = static_cast<int>(months.find(m[2].str().substr(0, 1) + m[2].str().substr(1))) / 3 + 1;
    zone = (m[7] == "-" ? -1 : 1) * (std::stoi(m[8]) * 60 + std::stoi(m[9]));
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %s:%s:%s", std::stoi(m[3]), month, std::stoi(m[1]),
             m[4].str().c_str(), m[5].str().c_str(), m[6].str().c_str());
    local = buf;
    return month >= 1;
}

class CorpusTest : public MessageTest
{
};

TEST_F(CorpusTest, EveryMessageParsesIntoTheCache)
{
    const auto files = CorpusFiles();
    ASSERT_GE(files.size(), 120u);
    int dated = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const std::string raw = ReadAll(files[i]);
        CEmailMessage message;
        bool ok = false;
        ASSERT_NO_THROW(ok = message.ParseRawMessage(L"", L"2020-02-02 00:00:00", raw, true, Account(), true,
                                                     std::to_wstring(i)));
        ASSERT_TRUE(message.m_message);
        EXPECT_EQ(ReadAll(CacheRoot() / WideToUtf8(Account()) / "202002" / std::to_string(i) /
                          (std::to_string(i) + ".eml")),
                  raw);
        if (!ok)
            continue; // not a mail by its header (no subject, sender or To)
        EXPECT_TRUE(IsUtf8Text(message.m_html));
        for (const std::wstring* text : {&message.m_envelope.mSubject, &message.m_envelope.mFrom})
            EXPECT_EQ(text->find_first_of(L"\r\n"), std::wstring::npos);
        for (const EmailAttachItem& item : message.m_envelope.mAttachmentList) {
            if (item.strLocation.rfind(L"http", 0) == 0)
                continue;
            EXPECT_EQ(item.strLocation, message.m_envelope.mSourceSaveFile);
            EXPECT_TRUE(fs::exists(NativePath(item.strLocation + item.strFileName)))
                << WideToUtf8(item.strFileName);
        }

        int zone = 0;
        std::string local;
        auto field = message.m_message->getHeader()->findField("Date");
        if (field && HeaderDate(raw, zone, local)) {
            auto value = vmime::dynamicCast<const vmime::datetime>(field->getValue());
            ASSERT_TRUE(value);
            EXPECT_EQ(value->getZone(), zone);
            if (!message.m_message->getHeader()->findField("Received")) {
                EXPECT_EQ(WideToUtf8(message.m_envelope.mCreateDate), local);
                ++dated;
            }
        }
    }
    EXPECT_GT(dated, 50);
}

struct CharsetCase
{
    const char* file;
    const char* subject;
    const char* from;
    const char* body;
};

TEST_F(CorpusTest, ChineseCharsetsDecode)
{
    const CharsetCase cases[] = {
        {"gb2312-base64.eml", "会议通知", "张三<zhang@example.cn>", "各位同事：明天上午九点开会。"},
        {"gb2312-8bit.eml", "周报", "张三<zhang@example.cn>", "本周完成了邮件解析模块。"},
        // Characters outside GB2312, inside GBK.
        {"gbk-base64.eml", "朱镕基的来信", "张三<zhang@example.cn>", "王堃你好，附件请查收。"},
        {"gbk-8bit.eml", "测试堃", "张三<zhang@example.cn>", "内容：镕堃喆"},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.file);
        CEmailMessage message;
        const std::string raw = ReadAll(fs::path(getenv("MAIL_FIXTURES")) / "corpus" / "own" / c.file);
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
        EXPECT_EQ(WideToUtf8(message.m_envelope.mSubject), c.subject);
        EXPECT_EQ(WideToUtf8(message.m_envelope.mFrom), c.from);
        EXPECT_EQ(message.m_html.substr(0, message.m_html.find_last_not_of("\r\n") + 1), c.body);
        EXPECT_EQ(WideToUtf8(message.m_envelope.mCreateDate), "2014-07-01 09:05:03");
    }
}

} // namespace
