// Reader of the large-attachment block: its links become attachment entries
// of the record and the block leaves the HTML shown in the reading pane.
#include "client/message/EmailMessage.h"
#include "client/message/MessageText.h"
#include "common/StringConversion.h"

#include <cstring>

namespace {

const char* const kOpeners[] = {"<div name=\"QelmLargeAttach\" class=\"detail_annex\">",
                                "<div class=\"detail_annex\">",
                                "<div name='QelmLargeAttach' class='detail_annex'>"};
const char* const kLists[] = {"<dl style=\"cursor:pointer\" class=\"annexc_list\">",
                              "<dl class=\"annexc_list\" style=\"cursor: pointer;\">",
                              "<dl style='cursor:pointer' class='annexc_list'>"};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Joins a line break at p: CR LF goes, and a blank stands in for it unless
// the next line already starts with one.
void Unfold(std::string& text, size_t p)
{
    text.erase(p, 2);
    if (text.size() - p >= 2 && text[p] != ' ')
        text.insert(p, 1, ' ');
}

// The text as it reads once every line break has been joined from the end
// backwards by Unfold, in one pass: joining is the same whatever the text
// in front, and a CR in front of a joined tail starting with LF makes the
// next break to join.
std::string UnfoldAll(const std::string& text)
{
    std::string tail; // reversed
    tail.reserve(text.size());
    size_t i = text.size();
    auto joined = [&] {
        if (tail.size() >= 2 && tail.back() != ' ')
            tail.push_back(' ');
    };
    while (i > 0) {
        if (text[i - 1] == '\r' && !tail.empty() && tail.back() == '\n') {
            --i;
            tail.pop_back();
            joined();
        } else if (i >= 2 && text[i - 2] == '\r' && text[i - 1] == '\n') {
            i -= 2;
            joined();
        } else {
            tail.push_back(text[--i]);
        }
    }
    return std::string(tail.rbegin(), tail.rend());
}

// The first of the forms, in table order, that occurs at or after from.
size_t FindForm(const std::string& text, const char* const (&forms)[3], size_t from, int& form,
                bool zeroIsMissing)
{
    for (int i = 0; i < 3; ++i) {
        const size_t at = text.find(forms[i], from);
        if (at == std::string::npos || (zeroIsMissing && at == 0))
            continue;
        form = i;
        return at;
    }
    return std::string::npos;
}

// Where the cut starts: the style sheet in front of the block when nothing
// but blanks lies between the two, else the block itself. A style sheet
// further up belongs to the mail and stays.
size_t CutStart(const std::string& text, size_t opener)
{
    size_t style = std::string::npos;
    for (size_t at = text.rfind("<style", opener); at != std::string::npos;
         at = at == 0 ? std::string::npos : text.rfind("<style", at - 1)) {
        const char next = at + 6 < text.size() ? text[at + 6] : '\0';
        if (next == '>' || IsBlank(next)) {
            style = at;
            break;
        }
    }
    if (style == std::string::npos)
        return opener;
    const size_t close = text.find("</style>", style);
    if (close == std::string::npos || close + 8 > opener)
        return opener;
    for (size_t i = close + 8; i < opener; ++i)
        if (!IsBlank(text[i]))
            return opener;
    return style;
}

} // namespace

bool ParseLargeAttachHtml(MailEnvelope& envelope, std::string& html)
{
    int form = 0;
    size_t opener;
    // Every opener holds this word, and no join of lines makes it: a join
    // leaves a blank where the break was, but at the very end of the text,
    // where no opener's closing "\">" fits after it. Most mails lack it.
    if (html.find("detail_annex") == std::string::npos)
        return false;
    // Joining breaks never takes an opener apart, so a text without one when
    // all are joined has none at any step: skip the line-by-line search.
    if (FindForm(UnfoldAll(html), kOpeners, 0, form, false) == std::string::npos)
        return false;
    std::string copy = html;
    // An opener broken over lines by the transfer encoding is joined from the
    // end of the text backwards.
    while ((opener = FindForm(copy, kOpeners, 0, form, false)) == std::string::npos) {
        const size_t last = copy.rfind("\r\n");
        if (last == std::string::npos)
            return false;
        Unfold(copy, last);
    }
    const bool singleQuote = form == 2;
    const char quote = singleQuote ? '\'' : '"';
    const char* const linkStart = singleQuote ? "href='" : "href=\"";

    for (size_t p = copy.find("\r\n", opener); p != std::string::npos; p = copy.find("\r\n", p))
        Unfold(copy, p);

    bool found = false;
    size_t lastCloser = std::string::npos;
    size_t search = opener;
    while (true) {
        int listForm = 0;
        const size_t list = FindForm(copy, kLists, search, listForm, true);
        if (list == std::string::npos)
            break;
        const size_t closer = copy.find("</dl>", list);
        if (closer == std::string::npos)
            break;
        lastCloser = closer;
        search = closer;

        const size_t dd = copy.find("<dd>", list);
        if (dd == std::string::npos)
            continue;
        const size_t href = copy.find(linkStart, dd);
        if (href == std::string::npos || href >= closer)
            continue;
        const size_t urlStart = href + 6;
        const size_t urlEnd = copy.find(quote, urlStart);
        if (urlEnd == std::string::npos || urlStart >= closer)
            continue;
        const size_t tagEnd = copy.find('>', urlEnd);
        if (tagEnd == std::string::npos)
            continue;
        const size_t textEnd = copy.find("</a>", tagEnd);
        std::string name =
            copy.substr(tagEnd + 1, textEnd == std::string::npos ? std::string::npos : textEnd - tagEnd - 1);
        if (!name.empty() && name[0] == '<') {
            if (!singleQuote)
                continue;
            const size_t gt = name.find('>');
            const size_t para = name.find("</p>");
            if (gt == std::string::npos || para == std::string::npos || para < gt)
                continue;
            name = name.substr(gt + 1, para - gt - 1);
        }
        // The builder escapes both texts; read them back as written.
        const std::string link = HtmlUnescape(copy.substr(urlStart, urlEnd - urlStart));
        // Only a web link is a large attachment: any other location would
        // name a local folder, from which a forward or reply would send the
        // file the mail's author chose.
        if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0)
            continue;
        EmailAttachItem item;
        item.strFileName = Utf8ToWide(HtmlUnescape(name));
        item.strLocation = Utf8ToWide(link);
        envelope.mAttachmentList.push_back(item);
        found = true;
    }

    envelope.mHasAttach = found;
    if (!found)
        return true;

    const size_t end = copy.find("</div>", lastCloser);
    std::string cut = copy.substr(0, CutStart(copy, opener));
    if (end != std::string::npos)
        cut += copy.substr(end + 6);
    html = std::move(cut);
    return true;
}
