/*
 * Checks, line by line, that a server's answer to a body FETCH holds only what the command asked
 * for. traceSend reads each outgoing command and arms the check with the asked number ranges;
 * traceReceive then takes each incoming line until the tagged completion disarms it. A line that
 * opens a response goes to StartResponse, which hands a FETCH to FetchItems. If that response
 * breaks off at a literal, the next line goes straight back to FetchItems. A refused line throws,
 * and the refusal sticks for later lines.
 */
#include "client/engine/protocol/ImapReplyGuard.h"

#include <vmime/exception.hpp>

#include <cctype>
#include <climits>
#include <cstring>

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// A number of at most ten digits from pos on; false when there is none.
bool Number(const std::string& line, size_t& pos, unsigned long& value)
{
    // pos is moved even on failure, just past the digits read. An eleventh digit makes the result
    // false, so a longer number is never cut short and accepted.
    const size_t start = pos;
    value = 0;
    while (pos < line.size() && Digit(line[pos]) && pos - start < 10)
        value = value * 10 + static_cast<unsigned long>(line[pos++] - '0');
    return pos > start && value <= 0xFFFFFFFFul && (pos >= line.size() || !Digit(line[pos]));
}

// Moves pos only on a match, so callers can chain calls with || and also use it to probe for an
// optional character.
bool Take(const std::string& line, size_t& pos, char c)
{
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

// A quoted string from pos on (at its opening quote).
bool Quoted(const std::string& line, size_t& pos)
{
    if (!Take(line, pos, '"'))
        return false;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        // A backslash may escape only a quote or another backslash; the escaped character is then
        // skipped, so \" does not end the string.
        if (c == '\\' && (pos >= line.size() || (line[pos] != '"' && line[pos] != '\\')))
            return false;
        if (c == '\\')
            ++pos;
    }
    return false;
}

// What may stand in a flag list, a section or a bracketed name: no string
// and no literal, which the library would hand to the body sink.
bool Plain(const std::string& text)
{
    return text.find_first_of("\"{") == std::string::npos;
}

// An item of a FETCH command: its name with any section and range.
std::string CommandItem(const std::string& text, size_t& pos)
{
    const size_t start = pos;
    // Blanks and parentheses inside brackets belong to the item: BODY.PEEK[HEADER.FIELDS
    // (SUBJECT)] comes back whole, not split at its blank.
    int depth = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '[' || c == '<')
            ++depth;
        else if ((c == ']' || c == '>') && depth > 0)
            --depth;
        else if (depth == 0 && (c == ' ' || c == '(' || c == ')'))
            break;
        ++pos;
    }
    return text.substr(start, pos - start);
}

} // namespace

// Never returns, and callers rely on that by going on without a return of their own. The flag is
// set before the throw so that traceReceive refuses again if reading goes on after the exception
// was caught.
void CImapReplyGuard::Refuse(const std::string& line)
{
    m_bRefused = true;
    throw vmime::exceptions::invalid_response("", line);
}

bool CImapReplyGuard::Asked(unsigned long number) const
{
    for (const Range& r : m_asked)
        if (number >= r.first && number <= r.last)
            return true;
    return false;
}

void CImapReplyGuard::traceSend(const vmime::string& line)
{
    // "<tag> [UID] FETCH <set> <items>", the items alone or in parentheses.
    m_bBodyFetch = false;
    // State of the previous command is dropped first. Each early return below therefore leaves the
    // check off, and the answer to that command passes unexamined.
    m_bInFetch = false;
    m_asked.clear();
    m_given.clear();
    const std::string upper = Upper(line);
    size_t pos = upper.find(' ');
    if (pos == std::string::npos)
        return;
    ++pos;
    // Decides which number identifies a mail in the answer: its UID or its message number.
    m_bByUid = upper.compare(pos, 4, "UID ") == 0;
    if (m_bByUid)
        pos += 4;
    if (upper.compare(pos, 6, "FETCH ") != 0)
        return;
    pos += 6;
    const size_t setEnd = upper.find(' ', pos);
    if (setEnd == std::string::npos)
        return;
    // The set "4,7:9" gives the ranges 4-4 and 7-9; "5:*" has no upper end, and "9:3" is turned
    // round to 3-9.
    for (size_t p = pos; p < setEnd;) {
        Range r;
        if (!Number(upper, p, r.first))
            return;
        r.last = r.first;
        if (Take(upper, p, ':')) {
            if (Take(upper, p, '*'))
                r.last = ULONG_MAX;
            else if (!Number(upper, p, r.last))
                return;
        }
        if (r.last < r.first)
            std::swap(r.first, r.last);
        m_asked.push_back(r);
        if (p < setEnd && !Take(upper, p, ','))
            return;
    }
    // Only a fetch of body text and of items without strings is checked:
    // the library reads a body through its sink there alone.
    bool bBody = false;
    for (pos = setEnd; pos < upper.size();) {
        const char c = upper[pos];
        if (c == ' ' || c == '(' || c == ')') {
            ++pos;
            continue;
        }
        const std::string item = CommandItem(upper, pos);
        if (item.rfind("BODY[", 0) == 0 || item.rfind("BODY.PEEK[", 0) == 0)
            bBody = true;
        else if (item != "UID" && item != "FLAGS" && item != "RFC822.SIZE" && item != "INTERNALDATE" &&
                 item != "MODSEQ")
            return;
    }
    m_bBodyFetch = bBody;
}

void CImapReplyGuard::traceReceive(const vmime::string& line)
{
    if (m_bRefused)
        Refuse(line);
    if (!m_bBodyFetch)
        return;
    // FetchItems returns false when the line ends by announcing a literal, so the response is
    // still open and the next line continues it from position 0.
    if (m_bInFetch)
        m_bInFetch = !FetchItems(line, 0);
    else
        StartResponse(line);
}

void CImapReplyGuard::StartResponse(const std::string& line)
{
    if (line.empty())
        Refuse(line);
    if (line[0] == '+')
        return;
    if (line.compare(0, 2, "* ") != 0) {
        // The tagged completion ends the answer.
        m_bBodyFetch = false;
        return;
    }
    size_t pos = 2;
    unsigned long number = 0;
    if (Number(line, pos, number)) {
        const std::string word = Upper(line.substr(pos));
        if (word == " EXISTS" || word == " RECENT" || word == " EXPUNGE")
            return;
        if (word.rfind(" FETCH (", 0) != 0)
            Refuse(line);
        // These belong to one response and start afresh here, while m_given lasts for the whole
        // command so that a repeat in a later response is noticed.
        m_number = number;
        m_uid = 0;
        m_bBody = false;
        // Skips the 8 characters of " FETCH (". In "* 12 FETCH (UID 7" pos goes from 4 to 12, the
        // U of UID.
        m_bInFetch = !FetchItems(line, pos + 8);
        return;
    }
    const size_t end = line.find(' ', pos);
    const std::string word = Upper(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // Status answers and their codes hold no strings.
    if (word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH")
        return;
    if ((word == "FLAGS" || word == "CAPABILITY" || word == "SEARCH") && Plain(line))
        return;
    Refuse(line);
}

bool CImapReplyGuard::FetchItems(const std::string& line, size_t pos)
{
    // Items are parted by one blank; the line after a literal (pos 0) goes
    // on right after it, with a blank before the next item.
    for (bool bBlank = pos == 0;; bBlank = true) {
        if (Take(line, pos, ')')) {
            if (pos != line.size())
                Refuse(line);
            // Checked only at the closing parenthesis, because the UID may follow the body, as in
            // "BODY[] {300}" and then " UID 7)". The key must be known, lie in an asked range and
            // not have brought a body before.
            if (m_bBody) {
                const unsigned long key = m_bByUid ? m_uid : m_number;
                if (key == 0 || !Asked(key) || !m_given.insert(key).second)
                    Refuse(line);
            }
            return true;
        }
        if (bBlank && !Take(line, pos, ' '))
            Refuse(line);
        size_t nameEnd = pos;
        while (nameEnd < line.size() && !strchr(" [()", line[nameEnd]))
            ++nameEnd;
        const std::string name = Upper(line.substr(pos, nameEnd - pos));
        pos = nameEnd;
        if (name == "UID" || name == "RFC822.SIZE") {
            unsigned long value = 0;
            if (!Take(line, pos, ' ') || !Number(line, pos, value))
                Refuse(line);
            if (name == "UID") {
                // 0 means no UID seen yet; a repeated UID item must carry the same value.
                if (m_uid != 0 && m_uid != value)
                    Refuse(line);
                m_uid = value;
            }
        } else if (name == "FLAGS" || name == "MODSEQ") {
            // The list must be flat: a second opening parenthesis before the closing one is
            // refused. With none, find gives npos, which is never below close.
            const size_t close = line.find(')', pos);
            if (!Take(line, pos, ' ') || !Take(line, pos, '(') || close == std::string::npos ||
                !Plain(line.substr(pos, close - pos)) || line.find('(', pos) < close)
                Refuse(line);
            pos = close + 1;
        } else if (name == "INTERNALDATE") {
            const size_t start = pos + 1;
            // Quoted has moved pos past the closing quote by the time the backslash search is
            // compared with it, so only a backslash inside the date refuses the line.
            if (!Take(line, pos, ' ') || !Quoted(line, pos) || line.find('\\', start) < pos)
                Refuse(line);
        } else if ((name == "BODY" && pos < line.size() && line[pos] == '[') || name == "RFC822.TEXT") {
            if (name == "BODY") {
                const size_t close = line.find(']', pos);
                if (close == std::string::npos || !Plain(line.substr(pos, close - pos)))
                    Refuse(line);
                pos = close + 1;
                if (Take(line, pos, '<')) {
                    unsigned long origin = 0;
                    if (!Number(line, pos, origin) || !Take(line, pos, '>'))
                        Refuse(line);
                }
            }
            if (!Take(line, pos, ' '))
                Refuse(line);
            // NIL leaves m_bBody unset, so it does not count as a body given for this mail.
            if (Upper(line.substr(pos, 3)) == "NIL") {
                pos += 3;
            } else if (pos < line.size() && line[pos] == '"') {
                if (!Quoted(line, pos))
                    Refuse(line);
                m_bBody = true;
            } else {
                unsigned long size = 0;
                // The size must end the line, since the literal's bytes come next. Returning false
                // keeps the response open for the line after them.
                if (!Take(line, pos, '{') || !Number(line, pos, size) || !Take(line, pos, '}') ||
                    pos != line.size())
                    Refuse(line);
                m_bBody = true;
                return false;
            }
        } else {
            // ENVELOPE, BODYSTRUCTURE, RFC822.HEADER and the like hold strings.
            Refuse(line);
        }
    }
}
