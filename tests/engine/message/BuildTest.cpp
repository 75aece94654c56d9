// The structure and header of built messages, the inline-image rewrite and
// the large-attachment block.
#include "MessageTestUtil.h"

#include "client/message/MediaTypeTable.h"

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/mailbox.hpp>
#include <vmime/messageId.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

namespace {

// One body part without children, copied out of the message tree so that a test can compare plain
// strings. contentId is the bare id without angle brackets, which is why tests can append it
// straight to "cid:", and it stays empty for a part that has no Content-Id field.
struct Leaf
{
    std::string type;
    std::string contentId;
    std::string data;
};

// Walks the tree depth first and in document order, so a multipart adds no entry of its own and
// the order of out is the order in the mail. The tests rely on that: leaves[0] is the HTML text
// and leaves[1] the first embedded image.
void Leaves(const vmime::bodyPart& part, std::vector<Leaf>& out)
{
    auto body = part.getBody();
    if (body->getPartCount() == 0) {
        Leaf leaf;
        // The media type alone, without parameters, so it compares equal to "image/png" even when
        // the field also carries a name or charset.
        leaf.type = body->getContentType().generate();
        if (auto f = part.getHeader()->findField("Content-Id"))
            leaf.contentId = vmime::dynamicCast<const vmime::messageId>(f->getValue())->getId();
        // The adapter writes into leaf.data by reference and extract undoes the transfer encoding,
        // so data holds the file's own bytes rather than Base64. It has to run before push_back
        // copies the leaf.
        vmime::utility::outputStreamStringAdapter os(leaf.data);
        body->getContents()->extract(os);
        out.push_back(leaf);
        return;
    }
    for (size_t i = 0; i < body->getPartCount(); ++i)
        Leaves(*body->getPartAt(i), out);
}

class BuildTest : public MessageTest
{
protected:
    // Returns a fresh envelope with sender, recipient and subject filled in. SetData takes the
    // envelope by non-const reference and writes to it, so each build starts from its own copy.
    MailEnvelope Record() const
    {
        MailEnvelope e;
        e.mFrom = L"me@example.com";
        e.mTo = L"you@example.com";
        e.mSubject = L"build";
        return e;
    }
    // Needs a successful SetData first: m_message is dereferenced here, and it is null after a
    // failed build.
    std::vector<Leaf> Built(CEmailMessage& m) const
    {
        std::vector<Leaf> leaves;
        Leaves(*m.m_message, leaves);
        return leaves;
    }
    // Returns the first leaf whose type begins with text/html, or an empty string if there is
    // none. rfind with position 0 can match only at the start, which makes it a prefix test.
    std::string MessageHtml(CEmailMessage& m) const
    {
        for (const Leaf& l : Built(m))
            if (l.type.rfind("text/html", 0) == 0)
                return l.data;
        return {};
    }
};

TEST_F(BuildTest, OnlyInsertedImagesAreEmbedded)
{
    // The space in the name gives the one file two spellings, "pic one.png" and "pic%20one.png",
    // and both are used in the HTML below.
    const fs::path inserted = WriteScratch("pic one.png", "PNGDATA");
    const fs::path secret = WriteScratch("secret.png", "SECRET");
    const fs::path secretText = WriteScratch("passwd", "root:x:0:0");
    std::string encoded = inserted.string();
    ReplaceAll(encoded, " ", "%20");
    std::string html = "<p><img src=\"" + inserted.string() +
                       "\" /></p>\n"
                       "<blockquote><img src=\"" +
                       secret.string() + "\" /><img src=\"file://" + secretText.string() +
                       "\" /><img src=\"file://" + secret.string() +
                       "\"/></blockquote>\n"
                       "<img src=\"https://example.com/remote.png\" />\n"
                       "<img src=\"file://" +
                       encoded + "\" />\n";
    CEmailMessage m;
    // Only paths in this list may be read from disk and embedded. SetData does the rewriting, so
    // the list has to be in place before that call.
    m.SetInsertedImages({Utf8ToWide(inserted.string())});
    MailEnvelope e = Record();
    // html is passed by reference and comes back rewritten, with cid: references in place of the
    // inserted paths; the checks below look at this changed text.
    ASSERT_TRUE(m.SetData(e, html, Account()));

    const std::vector<Leaf> leaves = Built(m);
    ASSERT_EQ(leaves.size(), 3u); // the HTML and the inserted image, twice
    // Searches the decoded contents, because a Base64 part would hide the secret text from the
    // plain search of m_raw further down.
    for (const Leaf& l : leaves) {
        EXPECT_EQ(l.data.find("SECRET"), std::string::npos);
        EXPECT_EQ(l.data.find("root:x"), std::string::npos);
    }
    EXPECT_EQ(leaves[1].type, "image/png");
    EXPECT_EQ(leaves[1].data, "PNGDATA");
    EXPECT_EQ(leaves[1].contentId.size(), 36u); // a GUID text
    EXPECT_NE(html.find("cid:" + leaves[1].contentId), std::string::npos);
    EXPECT_NE(html.find(secret.string()), std::string::npos); // left as it was
    EXPECT_NE(html.find("https://example.com/remote.png"), std::string::npos);
    // The HTML handed back to the caller is the same text that went into the message part, so a
    // caller may keep it as the sent version.
    EXPECT_EQ(MessageHtml(m), html);
    EXPECT_EQ(m.m_raw.find("SECRET"), std::string::npos);

    // The display copy points at the copies in the mail folder.
    ASSERT_EQ(m.m_localFiles.size(), 2u);
    EXPECT_EQ(ReadAll(m.m_localFiles[0]), "PNGDATA");
    EXPECT_NE(m.m_html.find(m.m_localFiles[0]), std::string::npos);
    // The next line still indexes m_localFiles, so deleting the copies must leave the list of
    // their paths in place.
    EXPECT_TRUE(m.DeleteEmbeddedCopies());
    EXPECT_FALSE(fs::exists(m.m_localFiles[0]));
}

TEST_F(BuildTest, ImgTagForms)
{
    const fs::path pic = WriteScratch("p.png", "P");
    // An ampersand in the file name is written as &amp; in an attribute, so this file is found
    // only if the entity is decoded before the path is compared with the inserted ones.
    const fs::path amp = WriteScratch("a&b.png", "AMP");
    const std::string path = pic.string();
    struct Case
    {
        std::string tag;
        // Whether the tag should end up as a cid: reference with a second leaf, or be left exactly
        // as written.
        bool embedded;
    };
    const Case cases[] = {
        {"<img src=\"" + path + "\" />", true},
        {"<img src=\"" + path + "\"/>", true},
        {"<img src=\"" + path + "\">", true}, // as the editor writes it
        {"<img alt=\"x>y\" src=\"" + path + "\">", true},
        {"<IMG SRC=\"" + path + "\">", true},
        {"<img\nwidth=10\nsrc=\"" + path + "\"\n>", true},
        {"<img src='" + path + "'>", true},
        {"<img src=" + path + ">", true},
        {"<img src=" + path + " width=3/>", true},
        {"<img src=\"file://" + path + "\">", true},
        {"<img src=\"" + amp.parent_path().string() + "/a&amp;b.png\">", true},
        {"<img data-src=\"" + path + "\">", false},
        {"<imgx src=\"" + path + "\">", false},
        {"<img src=\"" + path, false}, // never closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        CEmailMessage m;
        // Both files count as inserted in every case, so a row that expects no embedding can fail
        // to match only because of the form of its tag.
        m.SetInsertedImages({Utf8ToWide(path), Utf8ToWide(amp.string())});
        MailEnvelope e = Record();
        std::string html = c.tag;
        ASSERT_TRUE(m.SetData(e, html, Account()));
        const std::vector<Leaf> leaves = Built(m);
        // A tag that is not recognised must leave the HTML byte for byte as it was, with the HTML
        // text as the single leaf.
        if (!c.embedded) {
            EXPECT_EQ(html, c.tag);
            EXPECT_EQ(leaves.size(), 1u);
            continue;
        }
        ASSERT_EQ(leaves.size(), 2u);
        EXPECT_NE(html.find("cid:" + leaves[1].contentId), std::string::npos);
        EXPECT_EQ(html.find(path), std::string::npos);
        // The entity in the tag tells which file was named: the a&amp;b.png row expects "AMP", the
        // other embedded rows expect "P".
        EXPECT_EQ(leaves[1].data, c.tag.find("amp;") == std::string::npos ? "P" : "AMP");
    }
}

// Quoted HTML of a crafted mail names local files in every way a tag can;
// none of them is sent.
TEST_F(BuildTest, QuotedLocalPathsAreNeverEmbedded)
{
    // The file really exists and is readable, so its absence from the mail cannot be put down to a
    // failed read.
    const fs::path secret = WriteScratch("secret.png", "SECRET");
    const std::string s = secret.string();
    // Besides the quoting styles, the rows try spellings that resolve to the same file: a
    // localhost host part, a "/./" segment, and "%73ecret.png", where %73 is the letter s. None
    // may be accepted just because it leads to a file on disk.
    const std::string tags[] = {
        "<img src=\"" + s + "\">",
        "<img src='" + s + "'>",
        "<img src=" + s + ">",
        "<img src=\"" + s + "\" />",
        "<img src=\"file://" + s + "\">",
        "<img src='file://" + s + "'/>",
        "<img src=file://" + s + ">",
        "<img src=\"file://localhost" + s + "\">",
        "<img src=\"" + secret.parent_path().string() + "/./secret.png\">",
        "<img src=\"" + secret.parent_path().string() + "/%73ecret.png\">",
    };
    // A picture that really was inserted goes into each mail, so the test shows that embedding was
    // at work while the quoted path was refused.
    const fs::path inserted = WriteScratch("mine.png", "MINE");
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        CEmailMessage m;
        m.SetInsertedImages({Utf8ToWide(inserted.string())});
        MailEnvelope e = Record();
        std::string html =
            "<p><img src=\"" + inserted.string() + "\"></p><blockquote>" + tag + "</blockquote>";
        ASSERT_TRUE(m.SetData(e, html, Account()));
        EXPECT_EQ(Built(m).size(), 2u); // the HTML and the inserted picture
        EXPECT_EQ(m.m_raw.find("SECRET"), std::string::npos);
        // Six bytes fill two Base64 groups of three exactly, so the file's contents would appear
        // as these eight characters without padding.
        EXPECT_EQ(m.m_raw.find("U0VDUkVU"), std::string::npos); // "SECRET" in Base64
        EXPECT_NE(html.find(tag), std::string::npos);           // left as a dead reference
        // The mail folder gets a copy of the inserted picture and none of the quoted file.
        EXPECT_EQ(m.m_localFiles.size(), 1u);
    }
}

TEST_F(BuildTest, LargeAttachmentBlock)
{
    const fs::path folder = Scratch("");
    WriteAll(folder / "local.txt", "LOCAL");
    MailEnvelope e = Record();
    // An entry whose location is an http or https address goes into the block as a link, while one
    // with a folder as location is attached as a file. The file stands between the two links to
    // show that the block skips it and keeps the order. Names and address contain quotes and tags,
    // which must be escaped on writing and restored on reading.
    e.mAttachmentList = {
        {L"first <b>.zip", L"", L"https://cloud.example.com/a?x=1&y=\"2\"", false},
        {L"local.txt", L"", Utf8ToWide(folder.string()), false},
        {L"second\"><script>alert(1)</script>.iso", L"", L"http://cloud.example.com/b", false},
    };
    std::string html = "<p>body</p>";
    CEmailMessage m;
    ASSERT_TRUE(m.SetData(e, html, Account()));
    EXPECT_TRUE(e.mHasAttach);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<b>.zip"), std::string::npos);
    EXPECT_EQ(m.m_html.find("QelmLargeAttach"), std::string::npos); // display copy has no block

    std::vector<std::string> icons;
    int attachments = 0;
    // A single pass over the leaves gathers the block's icons in mail order and counts the local
    // file, which is recognised by its contents.
    for (const Leaf& l : Built(m)) {
        if (l.type == "image/gif")
            icons.push_back(l.contentId);
        if (l.data == "LOCAL")
            ++attachments;
    }
    // Comparing whole vectors checks number and order at once: the two icons, each embedded once
    // however many links the block lists.
    EXPECT_EQ(icons, (std::vector<std::string>{kLargeAttachIconCid, kLargeAnnexIconCid}));
    EXPECT_EQ(attachments, 1);

    // The reader gets the entries back in order and removes the block.
    MailEnvelope read;
    // ParseLargeAttachHtml cuts the block out of the string it is given, so it works on a copy of
    // the built HTML.
    std::string body = html;
    ASSERT_TRUE(ParseLargeAttachHtml(read, body));
    ASSERT_EQ(read.mAttachmentList.size(), 2u);
    EXPECT_EQ(read.mAttachmentList[0].strFileName, e.mAttachmentList[0].strFileName);
    EXPECT_EQ(read.mAttachmentList[0].strLocation, e.mAttachmentList[0].strLocation);
    // Index 1 here matches index 2 of the original list, because the local file between the links
    // never entered the block.
    EXPECT_EQ(read.mAttachmentList[1].strFileName, e.mAttachmentList[2].strFileName);
    EXPECT_TRUE(read.mHasAttach);
    // Writing the block and reading it back cancel out: the body is again the text that was given
    // to SetData.
    EXPECT_EQ(body, "<p>body</p>");
}

TEST_F(BuildTest, NoBlockWithoutLinks)
{
    WriteAll(Scratch("f.txt"), "F");
    MailEnvelope e = Record();
    // The flag is already set before the build, which shows that the block depends on there being
    // a link and not on mHasAttach.
    e.mHasAttach = true;
    e.mAttachmentList = {{L"f.txt", L"", Utf8ToWide(Scratch("").string()), false}};
    std::string html = "<p>x</p>";
    CEmailMessage m;
    ASSERT_TRUE(m.SetData(e, html, Account()));
    EXPECT_EQ(html, "<p>x</p>");

    // Read side: the other accepted forms, and a block without entries.
    struct Case
    {
        // The HTML as received, the number of entries it should yield, and the body that should
        // remain after parsing.
        std::string html;
        size_t entries;
        std::string left;
    };
    const Case cases[] = {
        {"a<style>x</style> <div name='QelmLargeAttach' class='detail_annex'><dl style='cursor:pointer' "
         "class='annexc_list'><dd><a href='https://h/1'><p class=\"n\">n1</p></a></dd></dl></div>b",
         1, "ab"},
        {"a<div class=\"detail_annex\"><dl class=\"annexc_list\" style=\"cursor: pointer;\"><dd><a "
         "href=\"http://h/2\">n2</a></dd></dl></div>",
         1, "a"},
        {"a<div class=\"detail_annex\"></div>b", 0, "a<div class=\"detail_annex\"></div>b"},
        // A received block naming local folders or other schemes lists no attachment.
        {"a<div class=\"detail_annex\"><dl class=\"annexc_list\" style=\"cursor: pointer;\"><dd><a "
         "href=\"/home/u/.ssh/\">id_rsa</a></dd></dl><dl class=\"annexc_list\" style=\"cursor: "
         "pointer;\"><dd><a "
         "href=\"file:///etc/\">passwd</a></dd></dl><dl class=\"annexc_list\" style=\"cursor: "
         "pointer;\"><dd><a "
         "href=\"HTTP://h/x\">x</a></dd></dl></div>b",
         0,
         "a<div class=\"detail_annex\"><dl class=\"annexc_list\" style=\"cursor: pointer;\"><dd><a "
         "href=\"/home/u/.ssh/\">id_rsa</a></dd></dl><dl class=\"annexc_list\" style=\"cursor: "
         "pointer;\"><dd><a "
         "href=\"file:///etc/\">passwd</a></dd></dl><dl class=\"annexc_list\" style=\"cursor: "
         "pointer;\"><dd><a "
         "href=\"HTTP://h/x\">x</a></dd></dl></div>b"},
        {"a<div class=\"detail_annex\"><dl class=\"annexc_list\" style=\"cursor: pointer;\"><dd><a "
         "href=\"C:\\Users\\\">secret.doc</a></dd></dl><dl class=\"annexc_list\" style=\"cursor: "
         "pointer;\"><dd><a "
         "href=\"https://h/ok\">ok.zip</a></dd></dl></div>b",
         1, "ab"},
    };
    for (const Case& c : cases) {
        // A new envelope for each row, so that neither the list nor the flag carries over from the
        // row before.
        MailEnvelope read;
        std::string body = c.html;
        // The return value is not checked, since the rows include blocks that yield nothing; the
        // list, the flag and the remaining body show the result.
        ParseLargeAttachHtml(read, body);
        EXPECT_EQ(read.mAttachmentList.size(), c.entries);
        for (const EmailAttachItem& item : read.mAttachmentList)
            EXPECT_EQ(item.strLocation.rfind(L"http", 0), 0u) << WideToUtf8(item.strLocation);
        EXPECT_EQ(read.mHasAttach, c.entries > 0);
        EXPECT_EQ(body, c.left);
    }
}

TEST_F(BuildTest, HeaderFields)
{
    MailEnvelope e = Record();
    // Splitting at the semicolons gives an address, an empty piece, a piece of blanks and a second
    // address. The blank pieces are skipped, hence the count of 2.
    e.mTo = L"a@example.com;; \t;B Name <b@example.com>";
    e.mCc.clear();
    std::string html = "<p>x</p>";
    CEmailMessage m;
    ASSERT_TRUE(m.SetData(e, html, Account()));
    auto header = m.m_message->getHeader();
    EXPECT_EQ(
        vmime::dynamicCast<const vmime::addressList>(header->findField("To")->getValue())->getAddressCount(),
        2u);
    EXPECT_FALSE(header->findField("Cc"));
    auto id = vmime::dynamicCast<const vmime::messageId>(header->findField("Message-Id")->getValue());
    // Has to be checked as well as the next line: an empty string contains no wrong character and
    // would pass the hexadecimal test.
    EXPECT_FALSE(id->getLeft().empty());
    EXPECT_EQ(id->getLeft().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id->getRight(), "example.com") << "a msg-id has the sender's domain";
    EXPECT_FALSE(header->findField("In-Reply-To")) << "not an answer";
    EXPECT_FALSE(header->findField("References"));
    // With nothing embedded or attached the HTML is the body itself, without a multipart around
    // it.
    EXPECT_EQ(Built(m).size(), 1u);
    EXPECT_EQ(m.m_message->getBody()->getContentType().generate(), "text/html");
    // The generated media type leaves out parameters, so the charset is read from the field.
    auto type = vmime::dynamicCast<const vmime::contentTypeField>(header->findField("Content-Type"));
    EXPECT_EQ(type->getCharset().getName(), "utf-8");
    EXPECT_NE(header->findField("User-Agent")->getValue()->generate().find("VMime"), std::string::npos);
    EXPECT_TRUE(header->findField("Date"));
    EXPECT_TRUE(header->findField("Mime-Version"));

    // An answer names the mail it answers and the thread before it.
    MailEnvelope answer = Record();
    // The envelope holds message ids without angle brackets, several of them separated by spaces;
    // the header writer adds the brackets.
    answer.mInReplyTo = L"plans-2@x.test";
    answer.mReferences = L"plans-1@x.test plans-2@x.test";
    CEmailMessage a;
    std::string h1 = "<p>x</p>";
    ASSERT_TRUE(a.SetData(answer, h1, Account()));
    // The line breaks on both sides pin the whole header line, so extra text or folding in the
    // middle of it would fail.
    EXPECT_NE(a.m_raw.find("\r\nIn-Reply-To: <plans-2@x.test>\r\n"), std::string::npos) << a.m_raw;
    EXPECT_NE(a.m_raw.find("\r\nReferences: <plans-1@x.test> <plans-2@x.test>\r\n"), std::string::npos);

    // A draft without recipients still builds.
    MailEnvelope draft = Record();
    draft.mTo.clear();
    CEmailMessage d;
    std::string h2 = "<p>x</p>";
    ASSERT_TRUE(d.SetData(draft, h2, Account()));
    // An empty recipient list leaves the field out altogether instead of writing it without a
    // value.
    EXPECT_FALSE(d.m_message->getHeader()->findField("To"));
    EXPECT_FALSE(d.m_message->getHeader()->findField("Bcc"));
    EXPECT_EQ(d.m_raw.find("draft@localhost"), std::string::npos);
}

TEST_F(BuildTest, AttachmentFailures)
{
    WriteAll(Scratch("later.txt"), "L");
    MailEnvelope e = Record();
    // The missing file comes first and a readable one second, so a later success must not hide the
    // earlier failure.
    e.mAttachmentList = {{L"missing.txt", L"", Utf8ToWide(Scratch("").string()), false},
                         {L"later.txt", L"", Utf8ToWide(Scratch("").string()), false}};
    std::string html = "<p>x</p>";
    CEmailMessage m;
    EXPECT_FALSE(m.SetData(e, html, Account()));
    // The failure is told by the return value alone, with no error code set.
    EXPECT_EQ(m.m_lastError, 0u);
    // No half-built message is left behind for a caller to send by mistake.
    EXPECT_FALSE(m.m_message);
}

TEST_F(BuildTest, SetDataInFolderCopiesAttachmentsWithoutOverwriting)
{
    const fs::path mailFolder = Scratch("mail");
    fs::create_directories(mailFolder);
    WriteAll(Scratch("a.txt"), "SOURCE A");
    WriteAll(Scratch("b.txt"), "SOURCE B");
    // A file of the same name but with other contents already lies in the mail folder, so an
    // overwrite would show.
    WriteAll(mailFolder / "b.txt", "ALREADY");
    MailEnvelope e = Record();
    // The folder is given with its trailing slash.
    e.mSourceSaveFile = Utf8ToWide(mailFolder.string() + "/");
    e.mAttachmentList = {{L"a.txt", L"", Utf8ToWide(Scratch("").string()), false},
                         {L"b.txt", L"", Utf8ToWide(Scratch("").string()), false}};
    std::string html = "<p>x</p>";
    CEmailMessage m;
    ASSERT_TRUE(m.SetDataInFolder(e, html));
    EXPECT_EQ(ReadAll(mailFolder / "a.txt"), "SOURCE A");
    EXPECT_EQ(ReadAll(mailFolder / "b.txt"), "ALREADY");
    // Both target paths are listed in attachment order, including b.txt, which was already there
    // and was not replaced.
    EXPECT_EQ(m.m_localFiles,
              (std::vector<std::string>{(mailFolder / "a.txt").string(), (mailFolder / "b.txt").string()}));
    // The size stored in the envelope is that of the raw message text, transfer encoding included,
    // and not the sum of the files.
    EXPECT_EQ(e.mSize, static_cast<int32_t>(m.m_raw.size()));
}

TEST(MediaTypes, LookupsAndResource)
{
    const std::pair<const char*, const char*> rows[] = {
        {"eml", "message/rfc822"},
        {"txt", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"pdf", "application/pdf"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"zip", "application/zip"},
        {"rar", "application/x-rar-compressed"},
        {"exe", "application/octet-stream"}};
    for (const auto& [ext, type] : rows)
        EXPECT_EQ(LookupMediaType(ext), type) << ext;
    // An extension in capitals (a camera's IMG_0001.JPG) names the same type.
    EXPECT_EQ(LookupMediaType("PDF"), "application/pdf");
    // The dot in "/d.v/noext" belongs to the folder and must not be taken for an extension. A name
    // with no extension gives text/plain, whereas an extension that is not in the table gives
    // application/octet-stream.
    const std::pair<const wchar_t*, const char*> paths[] = {{L"/d/x.PDF", "application/pdf"},
                                                            {L"/d/IMG_0001.JPG", "image/jpeg"},
                                                            {L"/d/x.pdf", "application/pdf"},
                                                            {L"/d.v/noext", "text/plain"},
                                                            {L"/d/x.unknownext", "application/octet-stream"}};
    for (const auto& [path, type] : paths)
        EXPECT_EQ(GetAttachmentMediaType(path).generate(), type) << WideToUtf8(path);

    MediaTypeMap table;
    // Entries may be separated by blanks or line breaks. A repeated key takes its last value, so a
    // ends as x/9 and not x/1, and a word without "=" is skipped.
    ParseMediaTypeText("  a=x/1\r\nb=y/2 c=z/3\na=x/9\nbroken", table);
    EXPECT_EQ(table, (MediaTypeMap{{"a", "x/9"}, {"b", "y/2"}, {"c", "z/3"}}));
}

TEST(MakeVmimeMailbox, NameAndAddress)
{
    // The blank between name and bracket is not part of the name, and an address without a name
    // gives an empty one, with or without brackets.
    const struct
    {
        const wchar_t* text;
        const char* name;
        const char* address;
    } cases[] = {
        {L"Name <n@example.com>", "Name", "n@example.com"},
        {L"<n@example.com>", "", "n@example.com"},
        {L"n@example.com", "", "n@example.com"},
    };
    for (const auto& c : cases) {
        const vmime::mailbox box = MakeVmimeMailbox(c.text);
        // The library keeps a name as words with their own charsets, so it is converted to UTF-8
        // before the comparison.
        EXPECT_EQ(box.getName().getConvertedText(vmime::charsets::UTF_8), c.name);
        EXPECT_EQ(box.getEmail().toString(), c.address);
    }
}

} // namespace
