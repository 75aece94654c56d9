// Where parsing puts a mail in the message cache, which body it chooses and
// how it saves images and attachments.
#include "MessageTestUtil.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vmime/message.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

namespace {

// Four header lines, each closed by a line break, with no blank line after them. A caller can
// therefore add further header fields, and has to add "\r\n" itself before a body starts.
const char kHead[] = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n";

// Each part brings its own header fields and blank line. The line break added after a part belongs
// to the next "--m" line by the MIME rules, so a part ending in "data0" yields exactly those five
// bytes. A nested multipart needs another boundary than "m", which is why the nested parts below
// use "a".
std::string Multipart(const std::string& type, const std::vector<std::string>& parts)
{
    std::string raw = std::string(kHead) + "Content-Type: multipart/" + type + "; boundary=\"m\"\r\n\r\n";
    for (const std::string& p : parts)
        raw += "--m\r\n" + p + "\r\n";
    return raw + "--m--\r\n";
}

// nameParam is whatever follows the word "filename", equals sign included, so that a test can pass
// both ="f.txt" and the extended form *=utf-8''f.txt. No transfer encoding is declared, so the
// data must reach the file byte for byte.
std::string Attachment(const std::string& nameParam, const std::string& data)
{
    return "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename" + nameParam +
           "\r\n\r\n" + data;
}

bool Inside(const fs::path& path, const fs::path& folder)
{
    // weakly_canonical resolves "." and ".." and links, and accepts a path whose last components
    // do not exist. Without it, a path that climbs out by ".." would still begin with the folder's
    // text.
    const std::string p = fs::weakly_canonical(path).string(), f = fs::weakly_canonical(folder).string();
    // The folder itself does not count as inside: the path has to start with the folder's text and
    // be longer.
    return p.compare(0, f.size(), f) == 0 && p.size() > f.size();
}

class ParseCacheTest : public MessageTest
{
protected:
    // Mails are expected two levels below this folder: first a month such as 201407, then the
    // mail's own folder.
    fs::path AccountFolder() const { return CacheRoot() / WideToUtf8(Account()); }
};

TEST_F(ParseCacheTest, FolderComesFromDateAndServerIdentifier)
{
    const std::string raw = std::string(kHead) + "\r\nbody\r\n";
    CEmailMessage first;
    // No recorded folder is passed, so the place has to come from the other arguments: the date
    // gives 201407, and the identifier "7" names both the mail's folder and its file, 7.eml.
    ASSERT_TRUE(first.ParseRawMessage(L"", L"2014-07-01 09:05:03", raw, true, Account(), true, L"7"));
    const fs::path folder = AccountFolder() / "201407" / "7";
    // The recorded folder ends in a slash. Later tests rely on that when they append a file name
    // directly to it.
    EXPECT_EQ(first.m_envelope.mSourceSaveFile, Utf8ToWide(folder.string() + "/"));
    EXPECT_EQ(ReadAll(folder / "7.eml"), raw);
    // The size counts the bytes of the whole raw mail, header included.
    EXPECT_EQ(first.m_envelope.mSize, static_cast<int32_t>(raw.size()));
    EXPECT_TRUE(first.m_envelope.mIsRead);

    // Downloaded again: into its recorded folder, month level included.
    CEmailMessage again;
    // Date and identifier are empty here, so the recorded folder is all that can tell the parse
    // where the mail belongs.
    ASSERT_TRUE(
        again.ParseRawMessage(first.m_envelope.mSourceSaveFile, L"", raw, true, Account(), false, L""));
    EXPECT_EQ(again.m_envelope.mSourceSaveFile, first.m_envelope.mSourceSaveFile);
    // A folder "7" right below the account would mean that the month level was dropped from the
    // recorded path.
    EXPECT_FALSE(fs::exists(AccountFolder() / "7"));

    // Imported: this month, a new GUID folder.
    const fs::path file = WriteScratch("in.eml", raw);
    CEmailMessage imported;
    ASSERT_TRUE(imported.LoadEmlFile(Utf8ToWide(file.string()), true, Account()));
    const fs::path month = AccountFolder() / CurrentMonthText();
    const fs::path got = NativePath(imported.m_envelope.mSourceSaveFile);
    // The recorded path ends in a slash, so the first parent_path only strips that slash and the
    // second one reaches the month.
    EXPECT_EQ(got.parent_path().parent_path(), month);
    // A GUID written as text has 32 hex digits and 4 hyphens, 36 characters in all; braces around
    // it would make 38.
    EXPECT_EQ(got.parent_path().filename().string().size(), 36u);
}

// A reader that finds the .eml (a decryption asked for while the body comes
// again) must find it whole: it appears under its name only by a rename.
TEST_F(ParseCacheTest, TheMailFileAppearsOnlyWhole)
{
    // A body of 1 MiB makes the file big enough that a half-written one would matter to a reader.
    const std::string raw = std::string(kHead) + "\r\n" + std::string(1 << 20, 'b') + "\r\n";
    CEmailMessage first;
    // The first parse makes the folder, because inotify can only watch something that exists. It
    // also leaves a whole.eml in place, so the watched parse has to replace a file and not just
    // create one.
    ASSERT_TRUE(first.ParseRawMessage(L"", L"2014-07-01 09:05:03", raw, true, Account(), true, L"whole"));
    const fs::path folder = AccountFolder() / "201407" / "whole";
    ASSERT_TRUE(fs::exists(folder / "whole.eml"));

    // Non-blocking, so that the read loop below ends with an error once the queue is empty. A
    // blocking read would wait forever for an event that never comes.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Create, modify and close-after-write are what a file written in place would raise; moved-to
    // is what a rename into the folder raises.
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    CEmailMessage again;
    ASSERT_TRUE(again.ParseRawMessage(first.m_envelope.mSourceSaveFile, L"", raw, true, Account(), false, L""));
    std::vector<uint32_t> masks;
    // The bytes read are used as inotify_event structures, so the buffer needs the alignment of
    // that type.
    alignas(inotify_event) char buffer[1 << 16];
    // The kernel queues events as the file operations happen, so those of the finished parse are
    // waiting here already. One read may return several events.
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            // Records vary in length: a fixed head, then len bytes that hold the name and its null
            // padding.
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            // An event without a name has len 0, so that is checked before the name is read.
            // Events for other names, such as the temporary file, are passed over.
            if (e->len && std::string(e->name) == "whole.eml")
                masks.push_back(e->mask & (IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE));
            // The step includes the padded name; moving on by the head alone would land inside the
            // name.
            at += sizeof(inotify_event) + e->len;
        }
    close(watch);
    // The list must hold exactly one event. A rewrite in place would add IN_MODIFY and
    // IN_CLOSE_WRITE, and a delete followed by a new file would add IN_CREATE.
    EXPECT_EQ(masks, std::vector<uint32_t>{IN_MOVED_TO}) << "the file was written under its own name";
    EXPECT_EQ(ReadAll(folder / "whole.eml"), raw);
    // The rename uses up the temporary name; a .part file still here would be a leftover of the
    // write.
    EXPECT_FALSE(fs::exists(folder / "whole.eml.part"));
}

TEST_F(ParseCacheTest, ServerIdentifierNeverLeavesTheAccountFolder)
{
    const std::string raw = std::string(kHead) + "\r\nbody\r\n";
    // The identifiers cover the parent and current folder, a path that climbs, both kinds of
    // slash, a line break, and a name made of dots alone. The parse has to succeed for each of
    // them, not refuse the mail.
    for (const wchar_t* uid : {L"..", L".", L"../../../../tmp/owned", L"a/b\\c", L"x\r\ny", L"...."}) {
        SCOPED_TRACE(WideToUtf8(uid));
        CEmailMessage m;
        ASSERT_TRUE(m.ParseRawMessage(L"", L"2014-07-01 09:05:03", raw, true, Account(), true, uid));
        const fs::path folder = NativePath(m.m_envelope.mSourceSaveFile);
        EXPECT_TRUE(Inside(folder, AccountFolder() / "201407")) << folder;
        // The mail's folder must sit exactly one level below the month, so "a/b\c" may not become
        // nested folders. Canonical form drops the trailing slash, so parent_path gives the month
        // here and not the folder itself.
        EXPECT_EQ(fs::weakly_canonical(folder).parent_path(),
                  fs::weakly_canonical(AccountFolder() / "201407"));
        std::wstring eml;
        // The .eml path is derived from the recorded folder alone, so the file has to carry a name
        // that matches the folder even where the identifier was changed.
        ASSERT_TRUE(MakeEmlPath(m.m_envelope.mSourceSaveFile, eml));
        EXPECT_EQ(ReadAll(NativePath(eml)), raw);
    }
}

TEST_F(ParseCacheTest, AttachmentNamesAreReducedToSafeDistinctFiles)
{
    // In UTF-8 this is 150 + 9 + 100 + 4 = 263 bytes, more than the 255 that common Linux file
    // systems allow for one name.
    const std::string longName = std::string(150, 'n') + "长名字" + std::string(100, 'm') + ".pdf";
    struct Case
    {
        std::string param; // the filename parameter as written in the header
        // Empty where the test does not fix the name; the general checks on length, bytes and
        // extension still apply.
        std::string saved; // expected name in the folder
    };
    // The order of the cases matters, as a number is given to the later of two equal names.
    // Slashes turn into underscores while dots in a longer name stay; a name of only dots becomes
    // underscores altogether. Names are compared without regard to case, so DUP.bin clashes with
    // dup.bin. The two Chinese names are written in different header encodings and clash only once
    // both are decoded.
    const std::vector<Case> cases = {
        {"=\"../../../../escape.txt\"", ".._.._.._.._escape.txt"},
        {"=\"a:b?.txt\"", "a_b_.txt"},
        {"=\"..\"", "__"},
        {"=\"M.eml\"", "M (2).eml"}, // the message file keeps its name
        {"=\"dup.bin\"", "dup.bin"},
        {"=\"DUP.bin\"", "DUP (2).bin"},
        {"*=utf-8''%E6%8A%A5%E5%91%8A.txt", "报告.txt"},
        {"=\"=?gb2312?B?sai45i50eHQ=?=\"", "报告 (2).txt"},
        {"=\"" + longName + "\"", ""},
    };
    std::vector<std::string> parts;
    // Each part's data carries its index, so two attachments saved under each other's names would
    // be noticed.
    for (size_t i = 0; i < cases.size(); ++i)
        parts.push_back(Attachment(cases[i].param, "data" + std::to_string(i)));
    CEmailMessage m;
    // The identifier "M" makes the message file M.eml, which is the name one of the attachments
    // asks for.
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", Multipart("mixed", parts), true, Account(), true, L"M"));
    const fs::path folder = NativePath(m.m_envelope.mSourceSaveFile);
    ASSERT_EQ(m.m_envelope.mAttachmentList.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const EmailAttachItem& item = m.m_envelope.mAttachmentList[i];
        const std::string name = WideToUtf8(item.strFileName);
        SCOPED_TRACE(cases[i].param);
        if (!cases[i].saved.empty()) {
            EXPECT_EQ(name, cases[i].saved);
        }
        // The limit is checked on the UTF-8 text and so counts bytes, not characters.
        EXPECT_LE(name.size(), 200u);
        // filename() returns the last component of a path, so it equals the whole name only if no
        // separator is left in it.
        EXPECT_EQ(fs::path(name).filename().string(), name);
        EXPECT_EQ(ReadAll(folder / name), "data" + std::to_string(i));
        // The size is kept as decimal text: "data0" has five bytes, so L"5" is expected.
        EXPECT_EQ(item.strFileSize, std::to_wstring(("data" + std::to_string(i)).size()));
        EXPECT_EQ(item.strLocation, m.m_envelope.mSourceSaveFile);
    }
    // The last case is the long name. Shortening has to take from the middle or the stem and leave
    // the extension.
    EXPECT_EQ(fs::path(WideToUtf8(m.m_envelope.mAttachmentList.back().strFileName)).extension(), ".pdf");
    // The message file still begins with the mail's own header, so the attachment named M.eml did
    // not replace it.
    EXPECT_EQ(ReadAll(folder / "M.eml").substr(0, 5), "From:");
    EXPECT_FALSE(fs::exists(TestVolume() / "escape.txt"));
}

// Without a file name: a name of its type, distinct as any other.
TEST_F(ParseCacheTest, AttachmentsWithoutANameAreKept)
{
    // The extension follows the content type, and an unknown type gets none. Two names clash only
    // as a whole: attachment.pdf and attachment.jpeg can stand side by side, and just the second
    // PDF gets a number. The second part has no disposition and still counts as an attachment,
    // while the text/plain part is marked as one and must not be taken for the body.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment\r\n\r\none", "attachment.pdf"},
        {"Content-Type: application/pdf\r\n\r\ntwo", "attachment (2).pdf"},
        {"Content-Type: image/jpeg\r\nContent-Disposition: attachment\r\n\r\nthree", "attachment.jpeg"},
        {"Content-Type: application/x-made-up\r\nContent-Disposition: attachment\r\n\r\nfour", "attachment"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nfive", "attachment.txt"},
    };
    std::vector<std::string> parts;
    for (const auto& [part, name] : cases)
        parts.push_back(part);
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", Multipart("mixed", parts), true, Account(), true, L"N"));
    const fs::path folder = NativePath(m.m_envelope.mSourceSaveFile);
    ASSERT_EQ(m.m_envelope.mAttachmentList.size(), cases.size());
    const char* data[] = {"one", "two", "three", "four", "five"};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].second);
        EXPECT_EQ(WideToUtf8(m.m_envelope.mAttachmentList[i].strFileName), cases[i].second);
        EXPECT_EQ(ReadAll(folder / cases[i].second), data[i]);
    }
}

TEST_F(ParseCacheTest, SavedAttachmentIsReadOnlyAndOverwrittenOnReparse)
{
    CEmailMessage first;
    // Six digits in place of a full date are enough to name the month folder.
    ASSERT_TRUE(first.ParseRawMessage(L"", L"201401", Multipart("mixed", {Attachment("=\"f.txt\"", "old")}),
                                      true, Account(), true, L"R"));
    const fs::path file = NativePath(first.m_envelope.mSourceSaveFile + L"f.txt");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others, so none of them may be set.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    CEmailMessage second;
    // Same month and identifier, hence the same folder. The file there has no write permission, so
    // an ordinary user could not open it for writing; the second parse has to replace it all the
    // same. It also keeps its name: a file left by an earlier parse is no reason for "f (2).txt".
    ASSERT_TRUE(second.ParseRawMessage(L"", L"201401", Multipart("mixed", {Attachment("=\"f.txt\"", "new")}),
                                       true, Account(), true, L"R"));
    // This reads the path taken from the first parse, so the new data must be there and not under
    // another name.
    EXPECT_EQ(ReadAll(file), "new");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(ParseCacheTest, BodyChoice)
{
    const std::string plain = "Content-Type: text/plain; charset=utf-8\r\n\r\nplain <text>";
    const std::string html1 = "Content-Type: text/html; charset=utf-8\r\n\r\n<p>one</p>";
    // Byte E9 is é in ISO-8859-1. The expected bodies hold it in UTF-8, so the part has to be
    // decoded from quoted-printable and then converted.
    const std::string html2 = "Content-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
                              "quoted-printable\r\n\r\n<p>caf=E9</p>";
    const std::string after = "Content-Type: text/plain; charset=utf-8\r\n\r\nafter";
    // A plain part is text: escaped, its breaks and blanks kept.
    const std::string shownPlain =
        "<div style=\"white-space:pre-wrap;overflow-wrap:break-word\">plain &lt;text&gt;</div>";
    const std::string shownAfter = "<div style=\"white-space:pre-wrap;overflow-wrap:break-word\">after</div>";
    // The break stands between two shown parts, never before the first or after the last in the
    // cases below.
    const std::string cut = kMailPartBreak;
    struct Case
    {
        const char* label;
        std::string raw;
        std::string body;
    };
    // Within alternatives one part is shown: HTML wins over plain text, and among plain parts the
    // last one wins. Within a mixed mail each text part is shown, in its order, with a break
    // between. Nested alternatives are settled first and then count as one choice for the outer
    // level, so the inner HTML beats the outer plain text.
    const Case cases[] = {
        {"plain then html", Multipart("alternative", {plain, html1}), "<p>one</p>"},
        {"only plain", Multipart("mixed", {plain}), shownPlain},
        {"two html parts", Multipart("mixed", {html1, html2}), "<p>one</p>" + cut + "<p>café</p>"},
        {"html then plain", Multipart("mixed", {html1, plain}), "<p>one</p>" + cut + shownPlain},
        {"single part", std::string(kHead) + plain, shownPlain},
        {"text around an attachment", Multipart("mixed", {plain, Attachment("=\"a.bin\"", "x"), after}),
         shownPlain + cut + shownAfter},
        // The parts an attack splits its markup over are each their own.
        {"html, plain, html", Multipart("mixed", {html1, plain, html2}),
         "<p>one</p>" + cut + shownPlain + cut + "<p>café</p>"},
        {"alternatives, then a plain footer",
         Multipart("mixed", {"Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" + plain +
                                 "\r\n--a\r\n" + html1 + "\r\n--a--",
                             after}),
         "<p>one</p>" + cut + shownAfter},
        {"alternatives of plain text only", Multipart("alternative", {plain, after}), shownAfter},
        {"alternatives within alternatives",
         Multipart("alternative",
                   {plain, "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" + after +
                               "\r\n--a\r\n" + html1 + "\r\n--a--"}),
         "<p>one</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CEmailMessage m;
        ASSERT_TRUE(m.ParseRawMessage(L"", L"", c.raw, true, Account(), true, L""));
        std::string body = m.m_html;
        // Line breaks at the ends of parts are left out of this comparison. The letter below is
        // compared with its line breaks in place.
        ReplaceAll(body, "\r\n", "");
        EXPECT_EQ(body, c.body);
    }

    // Lines, their indents and what looks like markup stay text.
    const std::string letter =
        std::string(kHead) +
        "Content-Type: text/plain; charset=utf-8\r\n\r\nGrace <grace@example.test>\r\n"
        "    indented <b>x</b>\r\n<script>alert(1)</script> & <a href=\"http://x\">l</a>\r\n";
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", letter, true, Account(), true, L""));
    // The four blanks and the line breaks come through unchanged, since the white-space style
    // makes them visible; only the markup characters turn into entities.
    EXPECT_EQ(m.m_html,
              "<div style=\"white-space:pre-wrap;overflow-wrap:break-word\">Grace &lt;grace@example.test&gt;"
              "\r\n    indented &lt;b&gt;x&lt;/b&gt;\r\n&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
              "&lt;a href=&quot;http://x&quot;&gt;l&lt;/a&gt;\r\n</div>");
}

TEST_F(ParseCacheTest, EmbeddedImagesAreSavedOnceUnderTheirContentId)
{
    // The first image carries both a file name and a content id, the second only an id. The eight
    // base64 characters decode to six bytes, which are compared below.
    const std::string raw = Multipart(
        "related",
        {"Content-Type: text/html; charset=utf-8\r\n\r\n<img src=\"cid:pic1@host\"><img "
         "src=\"cid:06D2FC7E-4519-4CDA-B984-D8873C059E6A\">",
         "Content-Type: image/png\r\nContent-ID: <pic1@host>\r\nContent-Disposition: inline; "
         "filename=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0K",
         "Content-Type: image/gif\r\nContent-ID: <06D2FC7E-4519-4CDA-B984-D8873C059E6A>\r\n\r\nGIF89a"});
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", raw, true, Account(), true, L"I"));
    const fs::path folder = NativePath(m.m_envelope.mSourceSaveFile);
    // The name is built from the content id and the extension of the type; the header's pic.png is
    // not used.
    EXPECT_EQ(ReadAll(folder / "pic1@host.png"), "\x89PNG\r\n");
    // The reference in the body now has to hold the full path of the saved file.
    EXPECT_NE(m.m_html.find((folder / "pic1@host.png").string()), std::string::npos) << m.m_html;
    EXPECT_FALSE(fs::exists(folder / "06D2FC7E-4519-4CDA-B984-D8873C059E6A.gif"));
    // An image shown in the body must not be listed as an attachment under its header name. An
    // empty list passes too.
    for (const EmailAttachItem& item : m.m_envelope.mAttachmentList)
        EXPECT_NE(item.strFileName, L"pic.png");
}

// One id the start of another: each reference gets its own image.
TEST_F(ParseCacheTest, ImageReferencesSharingAPrefix)
{
    // Replacing the text "cid:a" blindly would also hit "cid:ab" and leave the path of a.png
    // followed by a stray "b". The body has references in double quotes, in single quotes, inside
    // url() and in bare text. "cid:abc" belongs to no image and has to stay as it is.
    const std::string raw =
        Multipart("related", {"Content-Type: text/html; charset=utf-8\r\n\r\n<img src=\"cid:a\"><img "
                              "src='cid:ab'><p style=\"background:url(cid:a)\">cid:abc cid:a</p>",
                              "Content-Type: image/png\r\nContent-ID: <a>\r\n\r\nA",
                              "Content-Type: image/png\r\nContent-ID: <ab>\r\n\r\nAB"});
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", raw, true, Account(), true, L"P"));
    const std::string a = (NativePath(m.m_envelope.mSourceSaveFile) / fs::path("a.png")).string();
    const std::string ab = (NativePath(m.m_envelope.mSourceSaveFile) / fs::path("ab.png")).string();
    EXPECT_EQ(m.m_html, "<img src=\"" + a + "\"><img src='" + ab + "'><p style=\"background:url(" + a +
                            ")\">cid:abc " + a + "</p>");
}

TEST_F(ParseCacheTest, MailFetchedAgainAfterItsFolderWasLostGoesBackThere)
{
    const std::string raw = std::string(kHead) + "\r\nbody\r\n";
    CEmailMessage first;
    ASSERT_TRUE(first.ParseRawMessage(L"", L"2019-03-04 05:06:07", raw, true, Account(), true, L""));
    const std::wstring folder = first.m_envelope.mSourceSaveFile;
    // From here on the folder is known only by the path kept from the first parse.
    fs::remove_all(WideToUtf8(folder));
    CEmailMessage again;
    ASSERT_TRUE(again.ParseRawMessage(folder, L"", raw, true, Account(), false, L""));
    EXPECT_EQ(again.m_envelope.mSourceSaveFile, folder);
    size_t folders = 0;
    // is_directory() adds one for each folder at any depth, while files add nothing.
    for (const auto& e : fs::recursive_directory_iterator(AccountFolder()))
        folders += e.is_directory();
    // A third folder would mean that the second parse chose a new place and ignored the recorded
    // one.
    EXPECT_EQ(folders, 2u); // the month and the mail's own folder
}

// The folder and its files are written once the mail is read: a mail whose
// attachments pass what is held goes out in steps, in its order; a folder
// that cannot be made, or an .eml file that cannot be written, fails the
// parse and leaves no other file behind.
TEST_F(ParseCacheTest, FilesOfALargeMailAndFailedWrites)
{
    std::vector<std::string> parts;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        parts.push_back("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"" +
                        std::string(name) + "\"\r\n\r\n" + std::string(3 << 20, 'A'));
    CEmailMessage large;
    ASSERT_TRUE(large.ParseRawMessage(L"", L"201402", Multipart("mixed", parts), true, Account(), true, L"L"));
    ASSERT_EQ(large.m_envelope.mAttachmentList.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const EmailAttachItem& item = large.m_envelope.mAttachmentList[i];
        // L'a' + i gives a, b, c, so the list has to keep the order of the parts although the
        // files go out in steps.
        EXPECT_EQ(item.strFileName, std::wstring(1, L'a' + i) + L".bin");
        EXPECT_EQ(item.strFileSize, std::to_wstring((3 << 20) / 4 * 3));
        EXPECT_EQ(fs::file_size(NativePath(item.strLocation + item.strFileName)), size_t(3 << 20) / 4 * 3);
    }

    const std::string mail = Multipart("mixed", {Attachment("=\"f.txt\"", "data")});
    // A file where the mail's folder goes: nothing is made, the file stays.
    const fs::path blocker = AccountFolder() / "201403" / "B";
    // Only the month is created. Making the full path would turn the blocker into a folder, and
    // the parse could then use it.
    fs::create_directories(blocker.parent_path());
    WriteAll(blocker, "x");
    CEmailMessage blocked;
    EXPECT_FALSE(blocked.ParseRawMessage(L"", L"201403", mail, true, Account(), true, L"B"));
    EXPECT_EQ(ReadAll(blocker), "x");

    // A folder where the .eml file goes, in a new and in an existing folder.
    for (bool newFolder : {true, false}) {
        SCOPED_TRACE(newFolder);
        const std::string name = newFolder ? "E" : "F";
        const fs::path folder = AccountFolder() / "201404" / name;
        // A file cannot be renamed onto a folder, so this makes the writing of the .eml fail while
        // the mail's folder itself stays usable.
        fs::create_directories(folder / (name + ".eml"));
        CEmailMessage refused;
        // The first round leaves the place to be worked out from month and identifier; the second
        // passes it as a recorded folder, trailing slash included.
        EXPECT_FALSE(refused.ParseRawMessage(newFolder ? L"" : Utf8ToWide(folder.string() + "/"), L"201404", mail,
                                             true, Account(), newFolder, Utf8ToWide(name)));
        EXPECT_FALSE(fs::exists(folder / "f.txt"));
    }
}

TEST_F(ParseCacheTest, WhatIsNotAMail)
{
    // Neither line has a colon, so no header field can be read from the text.
    const std::string junk = "just some words\r\nwithout a header\r\n";
    CEmailMessage cached;
    EXPECT_FALSE(cached.ParseRawMessage(L"", L"", junk, true, Account(), true, L"J"));
    // Nothing of it stays in the cache, not even an empty folder.
    EXPECT_FALSE(fs::exists(AccountFolder() / CurrentMonthText() / "J"));
    CEmailMessage uncached;
    // The same text is accepted when nothing is to be cached, and a message object is still there
    // afterwards. The refusal above thus belongs to storing in the cache.
    EXPECT_TRUE(uncached.ParseRawMessage(L"", L"", junk, false, L"", false, L""));
    EXPECT_TRUE(uncached.m_message);
    CEmailMessage noAccount;
    // Caching needs an account to place the folder under; with an empty one the parse fails
    // although the mail itself is sound.
    EXPECT_FALSE(noAccount.ParseRawMessage(L"", L"", std::string(kHead) + "\r\nx", true, L"", true, L""));
    CEmailMessage missing;
    EXPECT_FALSE(missing.LoadEmlFile(Utf8ToWide(Scratch("absent.eml").string()), true, Account()));
    // A header line that seems to say something but gives the record
    // nothing: the folder begun for it before the parse goes again.
    CEmailMessage unnamed;
    const std::string emptyWord = "Subject: =?utf-8?q?" "?=\r\n\r\nx\r\n";
    EXPECT_FALSE(unnamed.ParseRawMessage(L"", L"", emptyWord, true, Account(), true, L"U"));
    EXPECT_FALSE(fs::exists(AccountFolder() / CurrentMonthText() / "U"));
}

// Mails parsed into the cache on several threads at once, and in a child
// made by fork after the parent had parsed: each gets its own folder with
// its own bytes.
TEST_F(ParseCacheTest, ParsesOnManyThreadsAndAfterFork)
{
    // The number goes into both the Message-ID and the body, so no two mails have the same bytes
    // and a mix-up between threads shows in the comparison.
    auto mail = [](int n) {
        return std::string(kHead) + "Message-ID: <" + std::to_string(n) + "@example.com>\r\n\r\nbody " +
               std::to_string(n) + "\r\n";
    };
    // The result is returned and not checked here, because this also runs on the worker threads
    // and in the forked child.
    auto parse = [&](int n) {
        CEmailMessage m;
        return m.ParseRawMessage(L"", L"201501", mail(n), true, Account(), true, std::to_wstring(n));
    };
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    // Atomic, as the threads add to it at the same time; each successful parse adds one.
    std::atomic<int> stored{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                stored += parse(t * kEach + i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stored, kThreads * kEach);
    for (int n = 0; n < kThreads * kEach; ++n)
        EXPECT_EQ(ReadAll(AccountFolder() / "201501" / std::to_string(n) / (std::to_string(n) + ".eml")), mail(n));

    // The child has only the thread that called fork. Whatever other threads the parent had are
    // missing there, while locks and other memory are copied as they were.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20); // a child left waiting on its parent's thread is ended
        // _exit leaves at once, without running the parent's exit handlers or writing out its
        // buffered output a second time. The status carries the result back.
        _exit(parse(1000) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so that is tested first; a child
    // ended by the alarm fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadAll(AccountFolder() / "201501" / "1000" / "1000.eml"), mail(1000));
}

// Header words go into the record in UTF-8 whatever their charset; words of
// plain ASCII bytes are converted too where the charset reads them otherwise.
TEST_F(ParseCacheTest, HeaderWordsInTheirCharsets)
{
    const struct
    {
        const char* from;
        const char* subject;
        const wchar_t* wantFrom;
        const wchar_t* wantSubject;
        const char* contentType = nullptr; // of the whole mail
    } cases[] = {
        {"a@example.com", "plain words", L"a@example.com", L"plain words"},
        {"Ann <a@example.com>", "=?us-ascii?Q?plain_word?=", L"Ann<a@example.com>", L"plain word"},
        {"=?iso-8859-1?Q?Ren=E9?= <a@example.com>", "=?iso-8859-1?Q?caf=E9?=", L"René<a@example.com>",
         L"café"},
        {"=?gb2312?B?1tDOxA==?= <a@example.com>", "=?gbk?B?1tDOxA==?= x", L"中文<a@example.com>", L"中文 x"},
        {"=?utf-7?Q?+AGE-?= <a@example.com>", "=?utf-7?Q?+AGE-b?=", L"a<a@example.com>", L"ab"},
        {"a@example.com", "=?utf-8?B?8J+OiQ==?= =?UTF-8?Q?ok?=", L"a@example.com", L"🎉ok"},
        // Raw 8-bit words: UTF-8 as it is, else in the body's charset, else GB18030.
        {"\xE6\x9D\x8E\xE9\x9B\xB7 <a@example.com>",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         L"李雷<a@example.com>", L"Grüße"},
        {"\xC0\xEE\xC0\xD7 <judy@example.com>", "\xD4\xAD\xD7\xD6\xBD\xDA road", L"李雷<judy@example.com>",
         L"原字节 road"},
        {"a@example.com", "\xD4\xAD\xD7\xD6\xBD\xDA \xC0\xEE", L"a@example.com", L"原字节 李",
         "text/plain; charset=gbk"},
        {"Ren\xE9 <a@example.com>", "caf\xE9", L"René<a@example.com>", L"café",
         "text/plain; charset=iso-8859-1"},
        {"a@example.com", "caf\xE9", L"a@example.com", L"café",
         "multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain; charset=iso-8859-1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // contentType may hold more than one field value. In the last case it runs on through the
        // blank line, the first boundary and that part's own header, so the text added after it
        // becomes the body of the inner part.
        const std::string raw =
            std::string("From: ") + c.from + "\r\nTo: b@example.com\r\nSubject: " + c.subject +
            (c.contentType ? std::string("\r\nContent-Type: ") + c.contentType : "") + "\r\n\r\nbody\r\n";
        CEmailMessage m;
        // The counter gives each mail its own identifier, w0, w1 and so on, and with it its own
        // folder.
        ASSERT_TRUE(m.ParseRawMessage(L"", L"", raw, true, Account(), true, L"w" + std::to_wstring(n++))) << raw;
        EXPECT_EQ(m.m_envelope.mFrom, c.wantFrom) << raw;
        EXPECT_EQ(m.m_envelope.mSubject, c.wantSubject) << raw;
    }
}

// A mail that is one attachment: found from the top header's content
// fields, and that header is whole again afterwards, in its order.
TEST_F(ParseCacheTest, TopLevelAttachmentAndHeaderKeptWhole)
{
    // X-Mailer stands between the two content fields. If these were taken out for the search and
    // put back at the end, the order would differ from the original.
    const std::string raw = std::string("Received: from x by y; Tue, 1 Jul 2014 09:05:03 +0000\r\n") + kHead +
                            "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                            "X-Mailer: m\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\ndata";
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", raw, true, Account(), true, L"top"));
    ASSERT_EQ(m.m_envelope.mAttachmentList.size(), 1u);
    EXPECT_EQ(m.m_envelope.mAttachmentList[0].strFileName, L"a.bin");
    EXPECT_EQ(ReadAll(NativePath(m.m_envelope.mSourceSaveFile) + "a.bin"), "data");
    vmime::message fresh;
    // A second, untouched parse of the same text serves as the measure. Comparing the generated
    // headers covers the fields, their values and their order at once.
    fresh.parse(raw);
    EXPECT_EQ(m.m_message->getHeader()->generate(), fresh.getHeader()->generate());
}

} // namespace

// The expected bytes are not written down but come from vmime, which decodes the same mail.
// Malformed base64 therefore has to give the same result in both, whatever that result is.
TEST_F(ParseCacheTest, Base64AttachmentsDecodeAsTheLibraryDecodes)
{
    // All 256 byte values in turn, so null, line breaks and "=" occur among the characters of the
    // alphabet.
    std::string allBytes;
    for (int c = 0; c < 256; ++c)
        allBytes += static_cast<char>(c);
    std::vector<std::string> bodies = {
        "aGVsbG8gd29ybGQ=",
        "aGVs\r\nbG8g\td29y bGQ",      // blanks anywhere, a last group short of four
        "aGVsbA==trailing",           // data after the padding
        "aG=Vsbw==",                  // padding in the third place of a group
        "=aGVs",                      // padding first
        "a",                          // a lone character
        "ab",
        "abc",
        "YQ=",                        // short of a group, with padding
        "YWJj\r\n  YQ=",
        "YWJjZA\r\n",
        "a*b!c-d_e.f~",               // outside the alphabet
        "\xff\xfe\x80QUJD",
        allBytes,
        "",
    };
    // Long bodies, whose reading the library splits into pieces, with lines
    // of a length that puts a piece's end inside a group of four.
    std::string longBody;
    // The text has 72 characters, and starting at i % 7 leaves lines of 72 down to 66. Most of
    // them are no multiple of four, so groups run on across the line breaks at shifting places.
    for (int i = 0; longBody.size() < 200000; ++i)
        longBody += std::string("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx").substr(i % 7, 73) +
                    "\r\n";
    bodies.push_back(longBody);
    // The same long body again, ending in two more characters without padding.
    bodies.push_back(longBody + "QQ");
    std::vector<std::string> parts;
    for (size_t i = 0; i < bodies.size(); ++i)
        parts.push_back("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"b" +
                        std::to_string(i) + ".bin\"\r\n\r\n" + bodies[i]);
    const std::string raw = Multipart("mixed", parts);
    CEmailMessage m;
    ASSERT_TRUE(m.ParseRawMessage(L"", L"", raw, true, Account(), true, L"B"));
    const fs::path folder = NativePath(m.m_envelope.mSourceSaveFile);

    vmime::message library;
    library.parse(raw);
    // This has to hold before parts are matched by index: none of the odd bodies may have changed
    // how the mail splits into parts.
    ASSERT_EQ(library.getBody()->getPartCount(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        std::string expected;
        // The adapter appends what is extracted to the string, which is new and empty for each
        // part.
        vmime::utility::outputStreamStringAdapter os(expected);
        library.getBody()->getPartAt(i)->getBody()->getContents()->extract(os);
        EXPECT_EQ(ReadAll(folder / ("b" + std::to_string(i) + ".bin")), expected);
    }
}
