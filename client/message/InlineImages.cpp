// The two rewrites of a body being built: local images become related parts,
// cloud links become the large-attachment block.
#include "client/message/EmailMessage.h"
#include "client/message/MessageText.h"
#include "common/Logger.h"
#include "common/MailCache.h"
#include "common/MailText.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <vmime/exception.hpp>
#include <vmime/htmlTextPart.hpp>

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <cstdlib>

namespace {

// A half-open range: begin is at the "<", end is one past the ">". The offsets hold only as long
// as the HTML they were taken from is unchanged.
struct ImgTag
{
    size_t begin;
    size_t end;
};

bool IsSpace(char c)
{
    // A fixed list does not depend on the locale, and accepts the negative char values that UTF-8
    // bytes can have, which isspace does not.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* word)
{
    // The position must not lie beyond the end of text, or the unsigned subtraction wraps round.
    const size_t n = strlen(word);
    return text.size() - at >= n && strncasecmp(text.c_str() + at, word, n) == 0;
}

// Every img tag, written as editors and browsers write it: with or without
// the closing slash, attributes in either quote or none, over several
// lines. A quoted ">" does not end the tag.
std::vector<ImgTag> FindImgTags(const std::string& html)
{
    std::vector<ImgTag> tags;
    size_t from = 0;
    while (true) {
        const size_t p = html.find('<', from);
        if (p == std::string::npos)
            break;
        from = p + 1;
        // The character behind "img" must end the name, so "<imgx>" is passed over. The search
        // then resumes right behind this "<".
        if (!StartsWithNoCase(html, p + 1, "img") || p + 4 >= html.size() ||
            !(IsSpace(html[p + 4]) || html[p + 4] == '/' || html[p + 4] == '>'))
            continue;
        size_t q = p + 4;
        char quote = 0;
        // In <img a=">"> the quote opens at 7, so the ">" at 8 is skipped and the one at 10 ends
        // the tag, giving the range 0 to 11.
        for (; q < html.size(); ++q) {
            if (quote) {
                if (html[q] == quote)
                    quote = 0;
            } else if (html[q] == '"' || html[q] == '\'') {
                quote = html[q];
            } else if (html[q] == '>') {
                break;
            }
        }
        if (q >= html.size())
            break; // an unclosed tag is not a tag
        tags.push_back({p, q + 1});
        from = q + 1;
    }
    return tags;
}

// The value of the tag's src attribute: quoted in either quote, or
// unquoted up to a blank or the tag's end.
bool TagReference(const std::string& tag, std::string& reference)
{
    size_t p = 4; // after "<img"
    while (p < tag.size()) {
        while (p < tag.size() && (IsSpace(tag[p]) || tag[p] == '/'))
            ++p;
        const size_t nameBegin = p;
        while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '=' && tag[p] != '>' && tag[p] != '/')
            ++p;
        const std::string name = tag.substr(nameBegin, p - nameBegin);
        // Happens at the closing ">" or at a stray "=". Neither is skipped above, so without the
        // break the loop would never advance.
        if (name.empty())
            break;
        while (p < tag.size() && IsSpace(tag[p]))
            ++p;
        std::string value;
        if (p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && IsSpace(tag[p]))
                ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                // Only the same kind of quote closes the value; the other kind may occur inside
                // it.
                const size_t close = tag.find(tag[p], p + 1);
                if (close == std::string::npos)
                    return false;
                value = tag.substr(p + 1, close - p - 1);
                p = close + 1;
            } else {
                // A slash does not end an unquoted value, since paths contain it.
                const size_t valueBegin = p;
                while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '>')
                    ++p;
                value = tag.substr(valueBegin, p - valueBegin);
            }
        }
        // The whole name is compared, so "data-src" does not count. The first src decides, even
        // when it is empty.
        if (strcasecmp(name.c_str(), "src") == 0) {
            const size_t b = value.find_first_not_of(" \t\r\n");
            const size_t e = value.find_last_not_of(" \t\r\n");
            reference = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
            return !reference.empty();
        }
    }
    return false;
}

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Resolves symbolic links and ".." parts, which requires the file to exist; otherwise the
    // result is empty.
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

// The local file a reference names: a "file://" URL is percent-decoded.
std::string SourcePath(const std::string& reference)
{
    if (reference.rfind("file://", 0) != 0)
        return reference;
    std::string path = reference.substr(7);
    UrlDecode(path);
    return path;
}

bool IsInserted(const std::string& sourcePath, const std::vector<std::wstring>& inserted)
{
    const std::string canonical = CanonicalPath(sourcePath);
    // Must come before the loop: an inserted file that has since been deleted also resolves to an
    // empty path, and two empty paths would compare as equal.
    if (canonical.empty())
        return false;
    for (const std::wstring& path : inserted)
        if (CanonicalPath(NativePath(path)) == canonical)
            return true;
    return false;
}

void EmbedFile(vmime::htmlTextPart& part, const std::string& data, const vmime::mediaType& type,
               const std::string& contentId, ContentIdMap& contentIds)
{
    // The library gives the object an id of its own. The map records, under that id, the one the
    // HTML uses.
    auto object = part.addObject(data, type);
    contentIds[object->getId()] = contentId;
}

} // namespace

bool EmbedInlineImages(const std::wstring& mailFolder, CEmailMessage& owner, std::string& html,
                       vmime::messageBuilder& builder, ContentIdMap& contentIds)
{
    // Two versions of the body arise from the same input: html ends up with "cid:" references for
    // the message, owner.m_html with paths of local copies for display.
    owner.m_html = html;
    auto textPart = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
    // Replacements are collected here and applied after the loop, because the tag offsets refer to
    // the unchanged html.
    std::map<std::string, std::string> messageReplacements;
    std::map<std::string, std::string> displayReplacements;

    for (const ImgTag& tag : FindImgTags(html)) {
        std::string reference;
        if (!TagReference(html.substr(tag.begin, tag.end - tag.begin), reference))
            continue;
        const std::string ext = GetFileExtA(reference);
        if (reference.rfind("http://", 0) == 0 || reference.rfind("https://", 0) == 0)
            continue;
        // Only what the user put into this mail leaves the machine: a path or
        // file URL that came with quoted HTML stays a dead reference.
        const std::string source = SourcePath(HtmlUnescape(reference));
        // Both sides are compared as resolved paths, so a different spelling of an inserted file
        // still matches.
        if (!IsInserted(source, owner.GetInsertedImages()))
            continue;
        try {
            const std::string contentId = NewGuidString();
            // The reference is kept exactly as written in the tag, since that is the text to be
            // replaced; the unescaped path might not occur in the HTML.
            messageReplacements["cid:" + contentId] = reference;
            // No separator is added, so mailFolder has to end with one for the copy to land inside
            // it.
            const std::string copy = WideToAnsi(mailFolder) + contentId + "." + ext;
            displayReplacements[copy] = reference;
            std::string data;
            const bool readable = ReadFileBinary(AnsiToWide(source), data);
            struct stat st;
            if (readable && stat(copy.c_str(), &st) != 0)
                WriteFileBinary(AnsiToWide(copy), data);
            owner.m_localFiles.push_back(copy);
            if (!readable) {
                GetLogger(L"c")->Error(L"写信内嵌图片异常:%s", AnsiToWide(source).c_str());
                continue;
            }
            EmbedFile(*textPart, data, vmime::mediaType("image", ext), contentId, contentIds);
        } catch (vmime::exception& e) {
            // Caught per image, so a library error with one leaves the others to be processed.
            GetLogger(L"c")->Error(L"写信内嵌图片异常:%s", Utf8ToWide(e.what()).c_str());
        }
    }

    for (const auto& [key, reference] : messageReplacements)
        ReplaceAll(html, reference, key);
    for (const auto& [path, reference] : displayReplacements)
        ReplaceAll(owner.m_html, reference, path);
    return true;
}

bool AppendLargeAttachmentBlock(const MailEnvelope& envelope, std::string& html,
                                vmime::messageBuilder& builder, ContentIdMap& contentIds)
{
    std::string mainBlock, detailBlock;
    // On either false return, here or for want of links, html and the builder are left untouched.
    if (!LoadLargeAttachmentTemplates(mainBlock, detailBlock))
        return false;
    std::string entries;
    for (const EmailAttachItem& item : envelope.mAttachmentList) {
        // The prefix matches "https" links as well; attachments with other locations are not
        // listed in the block.
        if (item.strLocation.rfind(L"http", 0) != 0)
            continue;
        const std::string link = HtmlEscape(WideToUtf8(item.strLocation));
        std::string entry = detailBlock;
        ReplaceAll(entry, "{0}", link);
        ReplaceAll(entry, "{2}", link);
        // The name goes in last, so a file called "{0}.zip" keeps its name and does not have the
        // link put into it.
        ReplaceAll(entry, "{3}", HtmlEscape(WideToUtf8(item.strFileName)));
        entries += entry;
    }
    if (entries.empty())
        return false;
    // The same placeholder means different things in the two templates: a link in the detail
    // block, the joined entries in the main one.
    ReplaceAll(mainBlock, "{2}", entries);
    html += mainBlock;

    auto textPart = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
    const std::string folder = PathJoinA(GetModuleDirA(), "LargeFileTemplate");
    // The icons have constant ids, unlike inline images, which get a new one each time.
    const std::pair<const char*, const char*> icons[] = {{"Attachment.gif", kLargeAttachIconCid},
                                                         {"Annex.gif", kLargeAnnexIconCid}};
    for (const auto& [file, cid] : icons) {
        std::string data;
        // A missing icon is only logged; the block is already in html and the result stays true.
        if (ReadFileBinary(AnsiToWide(PathJoinA(folder, file)), data))
            EmbedFile(*textPart, data, vmime::mediaType("image", "gif"), cid, contentIds);
        else
            GetLogger(L"c")->Error(L"大附件图标缺失:%s", AnsiToWide(file).c_str());
    }
    return true;
}
