// The Chinese library holds real Chinese: Han characters in every text, never
// a copy of the English text, representable in GBK (code page 936, where the
// suite's peers take it), and no UTF-8 bytes misread as Latin-1. The words
// that other code compares or searches for after a language switch are exact.
#include "platform/win/CodePage.h"
#include "platform/win/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Texts that are a name, a code or punctuation in both languages, so they
// carry no Han character.
const std::set<unsigned> kNotChinese = {
    310,   // closing quote and question mark of the cloud rename prompt
    3101,  // "Duva ziz", the file box's product name
    3329,  // closing quote and question mark of the file-box rename prompt
    5107,  // "Vintrel", the edition name
    5128,  // "，", joins the parts of an address and of a directory key
    10270, // "-", date separator of the mail header
    10271, // "-", date separator of the mail header
    10310, // closing quote and blank of the receive progress phrase
};

// Of those, the ones whose Chinese text equals the English one.
const std::set<unsigned> kSameInBoth = {3101, 5107, 10310};

std::vector<unsigned> FixtureIdentifiers()
{
    const char* dir = std::getenv("MAIL_FIXTURES");
    std::ifstream in(std::string(dir ? dir : "tests/fixtures") + "/strings/identifiers.txt");
    std::vector<unsigned> ids;
    unsigned id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

// The whole text, uncut; empty when the library has none.
std::wstring Text(HMODULE library, unsigned id)
{
    LPCWSTR text = nullptr;
    int length = LoadStringW(library, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, length) : std::wstring();
}

std::string Utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(size > 0 ? size - 1 : 0);
    return bytes;
}

bool HasHan(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c >= 0x4E00 && c <= 0x9FFF)
            return true;
    return false;
}

// UTF-8 read as Latin-1 turns each multi-byte character into two or three
// characters of U+0080..U+00FF in a row (C1 controls among them).
bool LooksLikeMojibake(const std::wstring& text)
{
    bool previousHigh = false;
    for (wchar_t c : text) {
        bool high = c >= 0x80 && c <= 0xFF;
        if ((c >= 0x80 && c <= 0x9F) || (high && previousHigh))
            return true;
        previousHigh = high;
    }
    return false;
}

// Through GBK and back without a refused or replaced character.
bool SurvivesCodePage936(const std::wstring& text)
{
    int size = WideCharToMultiByte(936, WC_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::string bytes(size, '\0');
    if (WideCharToMultiByte(936, WC_ERR_INVALID_CHARS, text.c_str(), -1, bytes.data(), size, nullptr,
                            nullptr) != size)
        return false;
    int back = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.c_str(), -1, nullptr, 0);
    if (back <= 0)
        return false;
    std::wstring wide(back, L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.c_str(), -1, wide.data(), back);
    wide.resize(back - 1);
    return wide == text;
}

class ChineseTextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        chinese_ = LoadLibraryW(L"PellomirCH.dll");
        english_ = LoadLibraryW(L"PellomirEN.dll");
    }
    static void TearDownTestSuite()
    {
        if (chinese_)
            FreeLibrary(chinese_);
        if (english_)
            FreeLibrary(english_);
        chinese_ = english_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(chinese_, nullptr) << "PellomirCH.so beside the test program";
        ASSERT_NE(english_, nullptr) << "PellomirEN.so beside the test program";
    }

    static HMODULE chinese_;
    static HMODULE english_;
};

HMODULE ChineseTextTest::chinese_ = nullptr;
HMODULE ChineseTextTest::english_ = nullptr;

TEST_F(ChineseTextTest, EveryTextIsRealChinese)
{
    std::vector<unsigned> ids = FixtureIdentifiers();
    ASSERT_EQ(ids.size(), 1435u);
    std::ostringstream faults;
    for (unsigned id : ids) {
        std::wstring zh = Text(chinese_, id);
        std::wstring en = Text(english_, id);
        std::string shown = Utf8(zh);
        if (zh.empty()) {
            faults << id << ": no text\n";
            continue;
        }
        if (!kNotChinese.count(id) && !HasHan(zh))
            faults << id << ": no Han character in \"" << shown << "\"\n";
        if (!kSameInBoth.count(id) && zh == en)
            faults << id << ": same as the English text \"" << shown << "\"\n";
        if (zh.find(L'\uFFFD') != std::wstring::npos)
            faults << id << ": replacement character in \"" << shown << "\"\n";
        if (LooksLikeMojibake(zh))
            faults << id << ": UTF-8 read as Latin-1 in \"" << shown << "\"\n";
        if (!SurvivesCodePage936(zh))
            faults << id << ": not representable in code page 936: \"" << shown << "\"\n";
    }
    EXPECT_TRUE(faults.str().empty()) << faults.str();
}

// The list of exceptions stays honest: each one really lacks Han characters
// (or really equals the English text), so it hides no forgotten translation.
TEST_F(ChineseTextTest, ExceptionsAreNamesCodesOrPunctuation)
{
    for (unsigned id : kNotChinese) {
        std::wstring zh = Text(chinese_, id);
        EXPECT_FALSE(zh.empty()) << id;
        EXPECT_FALSE(HasHan(zh)) << id << " is Chinese now: drop it from the exceptions";
    }
    for (unsigned id : kSameInBoth) {
        EXPECT_TRUE(kNotChinese.count(id)) << id;
        EXPECT_EQ(Text(chinese_, id), Text(english_, id)) << id;
    }
}

// The checks above find what they look for.
TEST_F(ChineseTextTest, ChecksCatchMisreadText)
{
    std::string bytes = Utf8(Text(chinese_, 10070));
    std::wstring misread(bytes.begin(), bytes.end());
    for (wchar_t& c : misread)
        c = static_cast<unsigned char>(c);
    EXPECT_TRUE(LooksLikeMojibake(misread));
    EXPECT_FALSE(HasHan(misread));
    EXPECT_FALSE(SurvivesCodePage936(L"\uFFFD"));
    EXPECT_FALSE(SurvivesCodePage936(L"\u00A9"));
    EXPECT_TRUE(SurvivesCodePage936(L"正在下载……“”，。：！？"));
}

// A run of consecutive identifiers and their exact texts.
struct ExactRun
{
    unsigned first;
    std::vector<std::wstring> texts;
};

// Words that the built-in tables hold, or that code searches for and puts in
// place after a language switch: a different word breaks the switch.
const ExactRun kExactChinese[] = {
    // security-center results 0 to 40, then the sent verification code
    {10022,
     {L"成功",
      L"注册失败",
      L"原密码不正确 或 此邮箱已被使用",
      L"解密失败",
      L"检查访问合法性不通过",
      L"转换对象失败",
      L"日志错误",
      L"日志保存错误",
      L"此邮箱未注册",
      L"Zennort账号已存在",
      L"vstrMailList为空",
      L"登录账号为空",
      L"处理失败",
      L"Sid验证失败",
      L"证书验证失败",
      L"安全信封存储失败",
      L"传播范围存储失败",
      L"acnt解密失败",
      L"用户验证不通过",
      L"OBJ_ID为空",
      L"业务操作指令类型错误或未配置",
      L"vstrCmd为空",
      L"vstrCmdUID为空",
      L"验证的手机号已经注册过",
      L"验证的手机号的格式错误",
      L"手机验证码为空",
      L"手机验证码错误或者过期",
      L"密码为空",
      L"注册域名为空",
      L"注册域名格式不正确",
      L"用户名的格式错误",
      L"非法操作",
      L"类型为空",
      L"手机号为空",
      L"异常错误",
      L"安全中心域名配置错误",
      L"注册Zennort失败",
      L"验证参数信息错误",
      L"证书操作失败",
      L"服务器返回空",
      L"安全信封已经撤回"}},
    {10277, {L"验证码发送成功!"}},
    // mail list columns and the sort item's captions (no trailing blank)
    {10015, {L"发件人", L"主题", L"日期", L"大小", L"排序", L"收件人", L"所在文件夹"}},
    {10206,
     {L"排序：发件人", L"排序：主题", L"排序：日期", L"排序：大小", L"排序：收件人", L"排序：所在文件夹"}},
    // standard mail folders, under the names the mail database keeps
    {10069, {L"草稿箱", L"收件箱", L"已发送", L"已删除", L"垃圾邮件", L"我的邮件归档"}},
    {10100, {L"发件箱"}},
    // attachment tile states translated between languages
    {10001, {L"暂停"}},
    {10101, {L"检查秒传", L"上传完成"}},
    // cloud disk: roots, operation words, mail folders saved to the cloud
    {101,
     {L"安全云盘", L"个人云盘", L"我的云盘", L"我的分享", L"邮件大附件", L"云盘回收站", L"企业云盘",
      L"企业云盘回收站"}},
    {110, {L"上传", L"打开", L"写信", L"下载", L"剪切", L"复制", L"删除", L"重命名", L"属性", L"分享"}},
    {130, {L"还原"}},
    {196, {L"新建"}},
    {200, {L"移动到"}},
    {230,
     {L"收件箱", L"发件箱", L"草稿箱", L"已发送", L"已删除", L"垃圾邮件", L"我的邮件归档", L"查看版本",
      L"查看日志", L"备注"}},
    // contacts tree
    {5105, {L"企业通讯录", L"个人通讯录"}},
    {5108, {L"所有联系人"}},
    {5201, {L" 常用联系人"}},
    // file box: type words, drive words, attachment-centre folders
    {3127, {L"本地磁盘", L"文件夹"}},
    {3162,
     {L"新加卷", L"文档", L"工作表", L"演示文稿", L"幻灯片放映", L"文本文档", L"收件箱", L"发件箱", L"草稿箱",
      L"已发送", L"已删除", L"垃圾邮件", L"我的邮件归档", L"文件", L"启用了宏的演示文稿", L"绘图"}},
    // finished transfer kinds
    {8130, {L"上传完成", L"下载完成"}},
};

TEST_F(ChineseTextTest, WordsOtherCodeComparesAreExact)
{
    for (const ExactRun& run : kExactChinese)
        for (std::size_t i = 0; i < run.texts.size(); ++i) {
            unsigned id = run.first + static_cast<unsigned>(i);
            EXPECT_EQ(Utf8(Text(chinese_, id)), Utf8(run.texts[i])) << "identifier " << id;
        }
}

} // namespace
