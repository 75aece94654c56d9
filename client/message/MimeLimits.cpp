#include "client/message/MimeLimits.h"

#include "common/StringUtil.h"

#include <vmime/contentTypeField.hpp>
#include <vmime/exception.hpp>
#include <vmime/header.hpp>
#include <vmime/mediaType.hpp>

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

namespace {

struct Edit
{
    size_t begin;
    size_t end;
    std::string replacement;
};

struct OpenMultipart
{
    std::string boundary;
    int depth;
};

class Scanner
{
public:
    Scanner(const std::string& raw, const MimeLimits& limits) : m_raw(raw), m_limits(limits) {}

    bool Run(std::string& limited)
    {
        size_t pos = ReadHeader(0, 0);
        size_t cutAt = std::string::npos;
        while (pos < m_raw.size()) {
            const size_t lineEnd = LineEnd(pos);
            const size_t next = NextLine(lineEnd);
            if (!m_open.empty() && m_raw.compare(pos, 2, "--") == 0) {
                bool closes = false;
                const int level = MatchBoundary(pos, lineEnd, closes);
                if (level >= 0) {
                    m_open.resize(level + (closes ? 0 : 1));
                    if (!closes) {
                        if (++m_parts > m_limits.maxParts) {
                            cutAt = pos;
                            break;
                        }
                        pos = ReadHeader(next, m_open.back().depth + 1);
                        continue;
                    }
                }
            }
            pos = next;
        }
        if (m_edits.empty() && cutAt == std::string::npos)
            return false;

        limited.clear();
        limited.reserve(cutAt == std::string::npos ? m_raw.size() : cutAt + 256);
        size_t copied = 0;
        const size_t stop = cutAt == std::string::npos ? m_raw.size() : cutAt;
        for (const Edit& e : m_edits) {
            if (e.begin >= stop)
                break;
            limited.append(m_raw, copied, e.begin - copied);
            limited += e.replacement;
            copied = e.end;
        }
        if (copied < stop)
            limited.append(m_raw, copied, stop - copied);
        if (cutAt != std::string::npos)
            for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
                limited += "\r\n--" + it->boundary + "--\r\n";
        return true;
    }

private:
    size_t LineEnd(size_t pos) const
    {
        const size_t lf = m_raw.find('\n', pos);
        return lf == std::string::npos ? m_raw.size() : lf;
    }
    size_t NextLine(size_t lineEnd) const { return lineEnd < m_raw.size() ? lineEnd + 1 : lineEnd; }

    // The level of the open multipart whose delimiter the line is, or -1.
    int MatchBoundary(size_t pos, size_t lineEnd, bool& closes) const
    {
        for (int i = static_cast<int>(m_open.size()) - 1; i >= 0; --i) {
            const std::string& b = m_open[i].boundary;
            if (lineEnd - pos < 2 + b.size() || m_raw.compare(pos + 2, b.size(), b) != 0)
                continue;
            const size_t after = pos + 2 + b.size();
            closes = m_raw.compare(after, 2, "--") == 0;
            return i;
        }
        return -1;
    }

    // Reads the header block at pos, records its edits, opens its multipart,
    // and returns the position of its body. The block's fields are read by
    // the mail library's own header parser, so that the type and boundary
    // seen here are the ones its body parser will act on (the first
    // Content-Type, a name with blanks before the colon, RFC 2231 parts).
    size_t ReadHeader(size_t pos, int depth)
    {
        const size_t start = pos;
        size_t kept = std::string::npos; // where the cap cut the block
        while (pos < m_raw.size()) {
            const size_t lineEnd = LineEnd(pos);
            const size_t next = NextLine(lineEnd);
            const bool blank = lineEnd == pos || (lineEnd == pos + 1 && m_raw[pos] == '\r');
            if (blank) {
                pos = next;
                break;
            }
            if (kept == std::string::npos && next - start > m_limits.maxHeaderBytes) {
                kept = pos;
                m_edits.push_back({pos, pos, ""});
            }
            if (kept != std::string::npos)
                m_edits.back().end = next;
            pos = next;
        }
        std::string boundary;
        if (!MultipartBoundary(start, kept == std::string::npos ? pos : kept, pos, boundary))
            return pos;
        if (depth >= m_limits.maxDepth) {
            // Too deep: the part stays, its content is not split any further.
            // The library takes the first Content-Type field of a header.
            AddEdit({start, start, "Content-Type: application/octet-stream\r\n"});
            return pos;
        }
        m_open.push_back({boundary, depth});
        return pos;
    }

    // Whether the header text in [begin, end) makes its body a multipart,
    // and with which boundary; without one the library guesses it from the
    // body, so the first delimiter-like line stands in.
    bool MultipartBoundary(size_t begin, size_t end, size_t bodyStart, std::string& boundary)
    {
        size_t fieldBegin = 0, fieldEnd = 0;
        const bool named = FirstContentType(begin, end, fieldBegin, fieldEnd);
        if (!m_limits.mendFields && !(named && ContainsNoCase(begin, end, "multipart")))
            return false; // most parts: no header parse needed
        vmime::header header;
        // Only the first Content-Type field decides, so only it is parsed;
        // the whole block is read when broken fields are to be mended.
        if (m_limits.mendFields ? !ParseHeaderBlock(begin, end, header)
                                : !ParseField(fieldBegin, fieldEnd, header))
            return false;
        auto field = header.findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE);
        if (!field)
            return false;
        auto type = vmime::dynamicCast<const vmime::mediaType>(field->getValue());
        if (!type || type->getType() != vmime::mediaTypes::MULTIPART)
            return false;
        if (field->hasBoundary())
            boundary = field->getBoundary();
        if (boundary.empty())
            boundary = GuessedBoundary(bodyStart);
        return !boundary.empty();
    }

    // The first Content-Type field (its name starts a line; blanks may
    // stand before the colon) with its folded lines, as [fieldBegin, fieldEnd).
    bool FirstContentType(size_t begin, size_t end, size_t& fieldBegin, size_t& fieldEnd) const
    {
        for (size_t at = begin; at < end; at = NextLine(LineEnd(at))) {
            if (strncasecmp(m_raw.c_str() + at, "content-type", 12) != 0)
                continue;
            size_t p = at + 12;
            while (p < end && (m_raw[p] == ' ' || m_raw[p] == '\t'))
                ++p;
            if (p < end && m_raw[p] == ':') {
                fieldBegin = at;
                fieldEnd = std::min(NextLine(LineEnd(at)), end);
                while (fieldEnd < end && (m_raw[fieldEnd] == ' ' || m_raw[fieldEnd] == '\t'))
                    fieldEnd = std::min(NextLine(LineEnd(fieldEnd)), end);
                return true;
            }
        }
        return false;
    }

    bool ParseField(size_t begin, size_t end, vmime::header& header) const
    {
        try {
            header.parse(m_raw.substr(begin, end - begin));
            return true;
        } catch (std::exception&) {
            return false;
        }
    }

    bool ContainsNoCase(size_t begin, size_t end, const char* word) const
    {
        const size_t n = strlen(word);
        for (size_t at = begin; at + n <= end; ++at)
            if (strncasecmp(m_raw.c_str() + at, word, n) == 0)
                return true;
        return false;
    }

    // Parses the header text in [begin, end). A field the library cannot
    // parse (broken encoded words have made it throw length_error) gets
    // an edit: its encoded-word openers are broken up so that it reads as
    // plain text, or, failing that, it is left out.
    bool ParseHeaderBlock(size_t begin, size_t end, vmime::header& header)
    {
        try {
            header.parse(m_raw.substr(begin, end - begin));
            return true;
        } catch (std::exception&) {
            if (!m_limits.mendFields)
                return false;
        }
        std::string repaired;
        for (size_t f = begin; f < end;) {
            size_t fieldEnd = std::min(NextLine(LineEnd(f)), end);
            while (fieldEnd < end && (m_raw[fieldEnd] == ' ' || m_raw[fieldEnd] == '\t'))
                fieldEnd = std::min(NextLine(LineEnd(fieldEnd)), end);
            std::string field = m_raw.substr(f, fieldEnd - f);
            if (!Parses(field)) {
                ReplaceAll(field, "=?", "=_?");
                if (!Parses(field))
                    field.clear();
                AddEdit({f, fieldEnd, field});
            }
            repaired += field;
            f = fieldEnd;
        }
        try {
            header.parse(repaired);
            return true;
        } catch (std::exception&) {
            return false;
        }
    }

    static bool Parses(const std::string& field)
    {
        try {
            vmime::header one;
            one.parse(field);
            return true;
        } catch (std::exception&) {
            return false;
        }
    }

    // The text after "--" of the first line of the body that starts with it.
    std::string GuessedBoundary(size_t bodyStart) const
    {
        for (size_t pos = bodyStart; pos < m_raw.size(); pos = NextLine(LineEnd(pos))) {
            if (m_raw.compare(pos, 2, "--") != 0)
                continue;
            size_t e = LineEnd(pos);
            while (e > pos + 2 && (m_raw[e - 1] == '\r' || m_raw[e - 1] == ' ' || m_raw[e - 1] == '\t'))
                --e;
            return m_raw.substr(pos + 2, e - pos - 2);
        }
        return {};
    }

    void AddEdit(Edit e)
    {
        // Edits arrive in text order, except those of a header's fields and
        // its opaque Content-Type, which come after that header's cap edit.
        // An insertion goes before an edit that starts where it stands.
        auto it = m_edits.end();
        while (it != m_edits.begin() &&
               ((it - 1)->begin > e.begin || ((it - 1)->begin == e.begin && e.begin == e.end)))
            --it;
        m_edits.insert(it, std::move(e));
    }

    const std::string& m_raw;
    const MimeLimits& m_limits;
    std::vector<OpenMultipart> m_open;
    std::vector<Edit> m_edits;
    int m_parts = 0;
};

} // namespace

bool LimitMimeStructure(const std::string& raw, std::string& limited, const MimeLimits& limits)
{
    // Unless fields are mended, an edit takes a header over the cap (so a
    // longer text), a level at the depth limit or a part over the count; each
    // level and part begins after a delimiter line. A text with fewer such
    // lines needs no scan, and most mails have a handful.
    if (!limits.mendFields && raw.size() <= limits.maxHeaderBytes && limits.maxDepth > 0 &&
        limits.maxParts >= 0) {
        const size_t needed = std::min<size_t>(limits.maxDepth, size_t(limits.maxParts) + 1);
        size_t lines = 0;
        for (size_t at = raw.find("\n--"); at != std::string::npos && lines < needed;
             at = raw.find("\n--", at + 3))
            ++lines;
        if (lines < needed)
            return false;
    }
    return Scanner(raw, limits).Run(limited);
}
