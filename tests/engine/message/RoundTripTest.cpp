// Build a mail, parse the generated text into a fresh cache folder, and get
// back what went in.
#include "MessageTestUtil.h"

#include "common/PathHelpers.h"
#include "common/StringUtil.h"

#include <algorithm>

namespace {

struct FileSpec
{
    std::string name;
    std::string data;
};

// A link goes into the same attachment list as a file, with the URL where a file has its folder.
// After parsing, the two kinds are told apart by whether that location starts with "http".
struct LinkSpec
{
    std::string name;
    std::string url;
};

// One row describes one mail in UTF-8. The texts are converted to wide strings for the record and
// back again for the comparison.
struct RoundTripCase
{
    const char* label;
    std::string from;
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;                  // HTML; "{img0}", "{img1}" stand for the inserted images' paths
    std::vector<FileSpec> images;      // inserted in the compose window
    std::vector<FileSpec> attachments; // each from its own source folder
    std::vector<LinkSpec> links;       // large attachments on the cloud disk
    // If given, there must be one name for each attachment, as both lists are read with the same
    // index.
    std::vector<std::string> savedAs;  // expected attachment names after parsing; empty: the same names
};

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    // Only blanks are cut, not tabs or line breaks. A text of nothing but blanks has no first
    // position and gives an empty string.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The record's form of "name <address>" entries, compared without the
// blanks between a name and its address.
std::string RecordForm(const std::string& list)
{
    std::string out;
    // The list is split at semicolons alone, so the comma in "Doe, John" stays part of the name.
    // Empty entries are skipped.
    for (const std::string& entry : SplitString(list, ";")) {
        if (Trim(entry).empty())
            continue;
        const size_t lt = entry.find('<');
        const std::string one =
            lt == std::string::npos || lt == 0 ? Trim(entry) : Trim(entry.substr(0, lt)) + entry.substr(lt);
        out += (out.empty() ? "" : ";") + one;
    }
    return out;
}

// The lengths are given because the second piece starts with null bytes; without them the string
// would end before its first byte.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR fake image", 19);

// The last two rows expect changed names. The mail is parsed as RT, so RT.eml is taken and the
// first attachment becomes "RT (2).eml". For "rt.EML" number 2 is then taken as well, since case
// does not count, and it becomes "rt (3).EML".
std::vector<RoundTripCase> Cases()
{
    return {
        {"chinese",
         "张三 <zhang@example.cn>",
         "李四 <li@example.cn>;wang@example.cn",
         "",
         "会议通知：第三季度总结",
         "<p>各位同事，请查收附件。</p>",
         {},
         {{"季度报告.docx", "PK\x03\x04 report bytes"}},
         {},
         {}},
        {"accented",
         "Zoë Müller <zoe@example.de>",
         "andre@example.fr",
         "Élodie <elodie@example.fr>",
         "Réunion à Zürich — café crème",
         "<p>À bientôt, ça va?</p>",
         {},
         {{"résumé.pdf", "%PDF-1.4 \x01\x02\x03 binary \xff\xfe"}},
         {},
         {}},
        {"emoji",
         "Party <party@example.com>",
         "friends@example.com",
         "",
         "Party 🎉 tonight 🍕 ok?",
         "<p>Bring 🍕 and 🎂</p>",
         {},
         {{"🎉 plan.txt", "line one\r\nline two\r\n"}},
         {},
         {}},
        {"links only",
         "a@example.com",
         "b@example.com",
         "",
         "大附件",
         "<p>见下方链接</p>",
         {},
         {},
         {{"大文件.zip", "https://cloud.example.com/f?id=1&k=2"},
          {"<b>odd\"name</b>.iso", "http://cloud.example.com/get?x='3'"}},
         {}},
        {"cid images",
         "a@example.com",
         "b@example.com",
         "",
         "images",
         "<p>one <img src=\"{img0}\" /> two <img alt=\"x\" src=\"{img1}\" /></p>",
         {{"one.png", kPng + "1"}, {"two.gif", "GIF89a two"}},
         {},
         {},
         {}},
        {"editor img tags",
         "a@example.com",
         "b@example.com",
         "",
         "editor",
         "<p><img src=\"{img0}\"><img src='{img1}' width=3></p>",
         {{"e one.png", kPng + "e"}, {"e2.jpg", "JPEG bytes"}},
         {},
         {},
         {}},
        {"names with punctuation",
         "Doe, John <john@example.com>",
         "\"Quoted\" Name <q@example.com>;O'Brien (work) <ob@example.com>",
         "",
         "a \"quoted\" subject; with = and ?= and =?",
         "<p>x</p>",
         {},
         {{"a;b,c=d.txt", "x"}},
         {},
         {}},
        {"long texts folded",
         "很长的名字很长的名字很长的名字很长的名字很长的名字 <long@example.cn>",
         "b@example.com",
         "",
         "关于第三季度销售报告的补充说明以及下一阶段工作安排的通知，请各部门负责人务必在周五之前回复确认 ok",
         "<p>x</p>",
         {},
         {{"第三季度销售报告的补充说明以及下一阶段工作安排的通知附件第一部分最终版本.xlsx", "xlsx"}},
         {},
         {}},
        {"named like the message file",
         "a@example.com",
         "b@example.com",
         "",
         "eml-named",
         "<p>x</p>",
         {},
         {{"RT.eml", "not the message"}, {"rt.EML", "also not"}},
         {},
         {"RT (2).eml", "rt (3).EML"}},
        {"same names",
         "a@example.com",
         "b@example.com",
         "",
         "twins",
         "<p>x</p>",
         {},
         {{"data.csv", "first,1\n"}, {"data.csv", "second,2\n"}},
         {},
         {"data.csv", "data (2).csv"}},
    };
}

class RoundTripTest : public MessageTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(RoundTripTest, ParseGivesBackWhatWasBuilt)
{
    const RoundTripCase& c = GetParam();
    MailEnvelope out;
    out.mFrom = Utf8ToWide(c.from);
    out.mTo = Utf8ToWide(c.to);
    out.mCc = Utf8ToWide(c.cc);
    out.mSubject = Utf8ToWide(c.subject);

    CEmailMessage builder;
    std::string html = c.body;
    std::vector<std::wstring> inserted;
    for (size_t i = 0; i < c.images.size(); ++i) {
        const fs::path p = WriteScratch(c.images[i].name, c.images[i].data);
        // The body must name the image by the path it really has on disk, so the placeholder is
        // filled in after the file is written.
        ReplaceAll(html, "{img" + std::to_string(i) + "}", p.string());
        inserted.push_back(Utf8ToWide(p.string()));
    }
    // The builder is told which images were inserted before SetData turns the body into a mail.
    builder.SetInsertedImages(inserted);
    for (size_t i = 0; i < c.attachments.size(); ++i) {
        // Separate folders let two attachments share a name, as in the row with data.csv twice.
        const fs::path folder = Scratch("src" + std::to_string(i));
        fs::create_directories(folder);
        WriteAll(folder / c.attachments[i].name, c.attachments[i].data);
        EmailAttachItem item;
        item.strFileName = Utf8ToWide(c.attachments[i].name);
        item.strLocation = Utf8ToWide(folder.string());
        out.mAttachmentList.push_back(item);
    }
    // Links are added after the files. The expected list at the end is put together in the same
    // order.
    for (const LinkSpec& l : c.links) {
        EmailAttachItem item;
        item.strFileName = Utf8ToWide(l.name);
        item.strLocation = Utf8ToWide(l.url);
        out.mAttachmentList.push_back(item);
    }
    // SetData also fills in the record it is given: the size is read back from it below.
    ASSERT_TRUE(builder.SetData(out, html, Account())) << builder.m_lastError;
    EXPECT_EQ(out.mSize, static_cast<int32_t>(builder.m_raw.size()));
    // The flag is expected to follow the links alone; a mail with only local files leaves it
    // false.
    EXPECT_EQ(out.mHasAttach, !c.links.empty());

    CEmailMessage parsed;
    // The suffix gives the parsed mail an account folder of its own, apart from the one the mail
    // was built under.
    ASSERT_TRUE(parsed.ParseRawMessage(L"", L"2026-01-05 10:00:00", builder.m_raw, true, Account() + L"-in",
                                       true, L"RT"));
    const MailEnvelope& in = parsed.m_envelope;
    EXPECT_EQ(WideToUtf8(in.mSubject), c.subject);
    EXPECT_EQ(RecordForm(WideToUtf8(in.mFrom)), RecordForm(c.from));
    EXPECT_EQ(RecordForm(WideToUtf8(in.mTo)), RecordForm(c.to));
    EXPECT_EQ(RecordForm(WideToUtf8(in.mCc)), RecordForm(c.cc));
    // The empty last component gives the expected path its trailing slash.
    EXPECT_EQ(in.mSourceSaveFile,
              Utf8ToWide((CacheRoot() / (WideToUtf8(Account()) + "-in") / "202601" / "RT" / "").string()));
    EXPECT_EQ(ReadAll(NativePath(in.mSourceSaveFile + L"RT.eml")), builder.m_raw);

    // The body: its text, images pointing at saved copies with the same bytes.
    const std::string bodyText = c.body.substr(0, c.body.find('{'));
    EXPECT_NE(parsed.m_html.find(bodyText.substr(0, bodyText.find('<', 3))), std::string::npos)
        << parsed.m_html;
    // Each image reference must have been turned into a path, so none may be left over.
    EXPECT_EQ(parsed.m_html.find("cid:"), std::string::npos) << parsed.m_html;
    EXPECT_EQ(parsed.m_html.find("QelmLargeAttach"), std::string::npos);
    for (const FileSpec& image : c.images) {
        bool found = false;
        // The name of the saved copy is not known here, so it is found by its extension and its
        // bytes. Its path then has to occur in the body.
        for (auto& e : fs::directory_iterator(NativePath(in.mSourceSaveFile)))
            if (e.path().extension() == fs::path(image.name).extension() && ReadAll(e.path()) == image.data) {
                found = true;
                EXPECT_NE(parsed.m_html.find(e.path().string()), std::string::npos) << parsed.m_html;
            }
        EXPECT_TRUE(found) << image.name;
    }

    // Attachments: local ones saved with their bytes, links as entries.
    std::vector<std::pair<std::string, std::string>> got, want;
    for (const EmailAttachItem& item : in.mAttachmentList) {
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        if (item.strLocation.rfind(L"http", 0) == 0)
            got.emplace_back(WideToUtf8(item.strFileName), "link:" + WideToUtf8(item.strLocation));
        else
            got.emplace_back(WideToUtf8(item.strFileName),
                             ReadAll(NativePath(PathJoinW(item.strLocation, item.strFileName))));
    }
    // The expected names come from savedAs where the row has them, else from the names that went
    // in.
    for (size_t i = 0; i < c.attachments.size(); ++i)
        want.emplace_back(c.savedAs.empty() ? c.attachments[i].name : c.savedAs[i], c.attachments[i].data);
    for (const LinkSpec& l : c.links)
        want.emplace_back(l.name, "link:" + l.url);
    // Comparing the whole lists covers number, order, names and contents in one step.
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.mHasAttach, !c.links.empty());
}

// Test names may hold only letters, digits and underscores, so "cid images" becomes "cid_images".
// The labels must stay distinct after that change.
INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTripTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string n = info.param.label;
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
});

} // namespace
