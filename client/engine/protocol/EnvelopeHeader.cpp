/*
 * Turns a raw header block into the texts of the record, first with a strict read of its own and,
 * where that gives up, through the mail library. SplitFields cuts the block into unfolded values,
 * one per slot, and the Decode functions turn single values into record text. A helper returns
 * false for a form it does not take; ReadEnvelopeTextsDirect passes that on, and ReadEnvelopeTexts
 * then starts again from the same header with the library. A doubtful form must therefore give
 * false: after a true the library is not asked. The helpers keep nothing between calls except
 * constant tables.
 */
#include "client/engine/protocol/EnvelopeHeader.h"

#include "client/message/MessageText.h"

#include <vmime/charset.hpp>
#include <vmime/exception.hpp>
#include <vmime/header.hpp>
#include <vmime/word.hpp>

#include <cstring>
#include <string_view>
#include <strings.h>

// Content-Type has no slot below: the direct read drops it, and only the library's way uses it,
// through TakeContentType. A new field that the direct read should fill needs an entry in Slot and
// in kSlotNames as well.
const std::vector<std::string> kEnvelopeFields = {
    "FROM", "SUBJECT", "TO", "CC", "BCC", "RECEIVED", "DATE", "MESSAGE-ID", "X-PRIORITY", "X-IBC-SECMAIL",
    "X-QELM-SECURITY", "X-IBC-DOMAIN-VERSION", "X-HAS-ATTACH", "CONTENT-TYPE"};

namespace {

using std::string_view;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

string_view Trim(string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The fields the record reads, in the order of Slot.
enum Slot { kFrom, kSubject, kTo, kCc, kBcc, kReceived, kDate, kMessageId, kPriority, kSecMail, kQelm,
            kDomainVersion, kHasAttach, kSlots };
// Indexed by Slot, so the order must match. The array takes its size from kSlots: a slot added
// without a name here would hold a null pointer, which SplitFields hands to strlen.
constexpr const char* kSlotNames[kSlots] = {"from", "subject", "to", "cc", "bcc", "received", "date",
                                            "message-id", "x-priority", "x-ibc-secmail", "x-qelm-security",
                                            "x-ibc-domain-version", "x-has-attach"};

// The unfolded value of the first field of each slot; false on a line form
// the library reads its own way (no colon, blanks before it, bare CR or LF,
// control bytes).
bool SplitFields(const std::string& h, std::string (&values)[kSlots], bool (&found)[kSlots])
{
    // An empty block is a valid header in which no field was found.
    if (h.empty())
        return true;
    // With a line feed at the very end, the searches for '\n' below cannot fail, and skipping
    // blanks stops before the end of the block.
    if (h.back() != '\n')
        return false;
    for (size_t at = 0; at < h.size();) {
        // An empty line ends the header; what follows it is not looked at.
        if (h.compare(at, 2, "\r\n") == 0)
            break;
        size_t pos = at;
        while (pos < h.size() && h[pos] != ':' && static_cast<unsigned char>(h[pos]) > ' ')
            ++pos;
        // No name, no colon directly after the name, or a second colon as in "Subject::x".
        if (pos == at || pos >= h.size() || h[pos] != ':' || (pos + 1 < h.size() && h[pos + 1] == ':'))
            return false;
        const string_view name(h.data() + at, pos - at);
        ++pos;
        while (pos < h.size() && IsBlank(h[pos]))
            ++pos;
        // The value: this line and the folded ones below it, unfolded.
        std::string value;
        size_t end = pos;
        for (;;) {
            const size_t lf = h.find('\n', end);
            if (lf == 0 || h[lf - 1] != '\r')
                return false;
            // Stops before the CR at lf - 1, so that a CR found here is a bare one and is refused
            // with the other control bytes; a tab may stay.
            for (size_t i = end; i + 1 < lf; ++i) {
                const unsigned char c = static_cast<unsigned char>(h[i]);
                if (c < ' ' && c != '\t')
                    return false;
            }
            value.append(h, end, lf - 1 - end);
            end = lf + 1;
            if (end >= h.size() || !IsBlank(h[end]))
                break;
            // A fold with the blank lines after it is one blank.
            size_t next = end;
            // Runs over continuation lines that hold nothing but blanks. In "a\r\n \r\n b" next
            // passes the blank line and stops at "b", and the value becomes "a b".
            for (;;) {
                while (next < h.size() && IsBlank(h[next]))
                    ++next;
                if (h.compare(next, 2, "\r\n") != 0 || next + 2 >= h.size() || !IsBlank(h[next + 2]))
                    break;
                next += 2;
            }
            // The fold held blanks only and no further continuation follows: the field ends here,
            // without a blank added to the value.
            if (h.compare(next, 2, "\r\n") == 0) {
                end = next + 2;
                break;
            }
            value += ' ';
            end = next;
        }
        while (!value.empty() && IsBlank(value.back()))
            value.pop_back();
        // The first field of a name wins, so of several Received fields the topmost one counts.
        // Names are compared without regard to case, and a field that matches no slot is dropped.
        for (int s = 0; s < kSlots; ++s) {
            if (!found[s] && name.size() == strlen(kSlotNames[s]) &&
                strncasecmp(name.data(), kSlotNames[s], name.size()) == 0) {
                found[s] = true;
                values[s] = std::move(value);
                break;
            }
        }
        at = end;
    }
    return true;
}

// Strict base64, appended to out: no line breaks, no missing padding. "QUI=" gives the values 16,
// 20, 8 and 0, together 0x414200; with one pad the first two bytes are kept, "AB".
bool DecodeB(string_view data, std::string& out)
{
    if (data.size() % 4 != 0)
        return false;
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < data.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = data[i + k];
            // Padding may stand only in the last two places of the last group. A letter after it,
            // as in "QQ=A", is refused below because pad is already set.
            if (c == '=' && i + 4 == data.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            const size_t at = kAlphabet.find(c);
            if (at == std::string::npos || pad)
                return false;
            v[k] = static_cast<int>(at);
        }
        const unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>(bits >> 16);
        if (pad < 2)
            out += static_cast<char>((bits >> 8) & 0xff);
        if (pad < 1)
            out += static_cast<char>(bits & 0xff);
    }
    return true;
}

// The Q form of an encoded word, appended to out: "_" is a blank and "=41" is 4 * 16 + 1 = 65,
// "A". Raw blanks, control bytes and 8-bit bytes are refused, as is a "=" without two hex digits
// after it.
bool DecodeQ(string_view data, std::string& out)
{
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '_')
            out += ' ';
        else if (c == '=') {
            if (i + 2 >= data.size())
                return false;
            const int hi = HexValue(data[i + 1]), lo = HexValue(data[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 127)
            out += c;
        else
            return false;
    }
    return true;
}

// An encoded word "=?charset?B|Q?data?=" at s[pos]: its end, charset and bytes.
bool EncodedWord(string_view s, size_t pos, size_t& end, std::string& charset, std::string& bytes)
{
    // For "=?utf-8?Q?a=20b?=" at position 0: q1 is 7, the kind stands at 8, the data runs from 10
    // to 14, close is 15 and end is 17.
    const size_t q1 = s.find('?', pos + 2);
    if (q1 == string_view::npos || q1 == pos + 2 || q1 + 3 >= s.size() || s[q1 + 2] != '?')
        return false;
    // The search starts behind the second "?", because Q data may begin with "=": in "?Q?=41?="
    // the first "?=" is not the end of the word.
    const size_t close = s.find("?=", q1 + 3);
    if (close == string_view::npos || close == q1 + 3)
        return false;
    const string_view name = s.substr(pos + 2, q1 - pos - 2);
    const string_view data = s.substr(q1 + 3, close - q1 - 3);
    // A "*" after the charset would start a language tag, which is not handled here.
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == '*' || static_cast<unsigned char>(c) >= 127)
            return false;
    if (data.find_first_of(" \t?") != string_view::npos)
        return false;
    charset.assign(name);
    bytes.clear();
    const char kind = s[q1 + 1];
    if (!((kind == 'B' || kind == 'b') ? DecodeB(data, bytes) : (kind == 'Q' || kind == 'q') && DecodeQ(data, bytes)))
        return false;
    end = close + 2;
    return true;
}

// Tells whether the bytes are whole text in their charset, not cut inside a character. A charset
// the library throws on counts as not valid, which makes DecodeText give up.
bool ValidWord(const std::string& charset, const std::string& bytes)
{
    if (IsAsciiText(bytes) && KeepsAscii(charset))
        return true;
    try {
        return vmime::charset(charset).isValidText(bytes, nullptr);
    } catch (const vmime::exception&) {
        return false;
    }
}

// The text of an unfolded value in UTF-8, as the library converts its words:
// blanks before the first word and between encoded words dropped, plain
// words with the blanks before them. False where the library would need the
// Content-Type charset (raw 8-bit bytes that are not UTF-8) or a word is odd.
bool DecodeText(string_view s, std::string& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < s.size() && IsBlank(s[pos]))
        ++pos;
    size_t run = pos; // start of the plain text before the next encoded word
    bool bPrevEncoded = false;
    std::string charset, bytes, prevCharset, prevBytes;
    auto plain = [&](string_view text) {
        if (!IsUtf8Text(std::string(text)))
            return false;
        out.append(text);
        return true;
    };
    while (pos < s.size()) {
        // Any "=?" has to start a well-formed encoded word; one that is merely part of the text
        // sends the whole value to the library.
        const size_t at = s.find("=?", pos);
        if (at == string_view::npos)
            break;
        size_t end = 0;
        if (!EncodedWord(s, at, end, charset, bytes))
            return false;
        // The text since the last encoded word, or since the start. "=?utf-8?Q?a?= =?utf-8?Q?b?="
        // becomes "ab", but in "=?utf-8?Q?a?= b" the blank belongs to plain text and stays: "a b".
        const string_view before = s.substr(run, at - run);
        // Blanks alone between two encoded words go.
        const bool bJoined = bPrevEncoded && before.find_first_not_of(" \t") == string_view::npos;
        if (!bJoined && !plain(before))
            return false;
        // The library may move bytes between two words of one charset when
        // the first does not end on a character: left to it.
        if (bJoined && strcasecmp(prevCharset.c_str(), charset.c_str()) == 0 && !ValidWord(prevCharset, prevBytes))
            return false;
        // ASCII bytes in a charset that keeps ASCII are already UTF-8, which saves the conversion.
        if (IsAsciiText(bytes) && KeepsAscii(charset))
            out += bytes;
        else if (strcasecmp(charset.c_str(), vmime::charsets::US_ASCII) == 0)
            return false;
        else {
            try {
                out += vmime::word(bytes, vmime::charset(charset)).getConvertedText(vmime::charsets::UTF_8);
            } catch (const vmime::exception&) {
                return false;
            }
        }
        bPrevEncoded = true;
        // Swapping is enough to remember the word, since EncodedWord refills charset and bytes
        // before they are read again.
        prevCharset.swap(charset);
        prevBytes.swap(bytes);
        pos = run = end;
    }
    return plain(s.substr(run));
}

// Letters, digits, single inner dots and the given marks: "a.b" passes; "", ".a" and "a..b" do
// not. It relies on SplitFields having refused control bytes, as strchr also matches the zero that
// ends marks.
bool PlainAtom(string_view text, const char* marks)
{
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != string_view::npos)
        return false;
    for (char c : text)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && !strchr(marks, c))
            return false;
    return true;
}

// "local@domain" that the record keeps as it stands (AddressText).
bool PlainAddress(string_view text)
{
    // The first "@" splits the text; a second one falls into the domain, where PlainAtom refuses
    // it.
    const size_t at = text.find('@');
    if (at == string_view::npos)
        return false;
    const string_view domain = text.substr(at + 1);
    return PlainAtom(text.substr(0, at), "-_+") && PlainAtom(domain, "-") &&
           strcasestr(std::string(domain).c_str(), "xn--") == nullptr;
}

// One mailbox: "addr", "<addr>", "Name <addr>" or "\"Name\" <addr>", as the
// record keeps it ("Name<addr>" or "addr").
bool DecodeMailbox(string_view item, std::string& out)
{
    item = Trim(item);
    const size_t open = item.find('<');
    if (open == string_view::npos) {
        if (!PlainAddress(item))
            return false;
        out.assign(item);
        return true;
    }
    // The item holds a "<" and so is not empty. Text after the address, such as a comment, is
    // refused here.
    if (item.back() != '>')
        return false;
    const string_view address = item.substr(open + 1, item.size() - open - 2);
    if (!PlainAddress(address))
        return false;
    string_view name = Trim(item.substr(0, open));
    if (!name.empty() && name.front() == '"') {
        // A lone quote is both first and last character, hence the test of the size.
        if (name.size() < 2 || name.back() != '"')
            return false;
        name = name.substr(1, name.size() - 2);
        // An inner quote or a backslash would need unescaping, which is left to the library.
        if (name.find_first_of("\"\\") != string_view::npos)
            return false;
    } else if (name.find_first_of("\"(),:;<>@[]\\") != string_view::npos)
        return false;
    std::string text;
    if (!DecodeText(name, text))
        return false;
    out = text.empty() ? std::string(address) : text + "<" + std::string(address) + ">";
    return true;
}

// Mailboxes split on the commas outside quotes, joined with ";"; groups,
// comments and empty items are left to the library.
bool DecodeAddressList(string_view value, std::string& out)
{
    out.clear();
    if (value.empty())
        return true;
    bool bQuoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '"')
            bQuoted = !bQuoted;
        if (i < value.size() && (bQuoted || value[i] != ','))
            continue;
        // Reached with bQuoted set only at the end of the value: a quote was left open.
        if (bQuoted)
            return false;
        std::string one;
        if (!DecodeMailbox(value.substr(start, i - start), one))
            return false;
        out += (out.empty() ? "" : ";") + one;
        start = i + 1;
    }
    return true;
}

// Reads min to max decimal digits and nothing else, no sign or blank. The callers' max of at most
// 4 keeps value far from overflow; after false it is not to be used.
bool Digits(string_view s, size_t min, size_t max, int& value)
{
    if (s.size() < min || s.size() > max)
        return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "[Www, ]d Mon yyyy hh:mm[:ss] +hhmm" as "yyyy-mm-dd hh:mm:ss", the time as written.
bool DecodeDate(string_view s, std::string& out)
{
    std::vector<string_view> tokens;
    for (size_t i = 0; i < s.size();) {
        if (IsBlank(s[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && !IsBlank(s[j]))
            ++j;
        tokens.push_back(s.substr(i, j - i));
        i = j;
    }
    static const char* const kDays[] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
    // A first token of four characters can only be a weekday with its comma, as a day of the month
    // has one or two digits.
    if (!tokens.empty() && tokens[0].size() == 4) {
        bool bDay = false;
        for (const char* d : kDays)
            bDay = bDay || tokens[0] == d;
        if (!bDay)
            return false;
        tokens.erase(tokens.begin());
    }
    // Day, month, year, time and zone. A comment after the zone, such as "(CET)", makes a sixth
    // token and is refused.
    if (tokens.size() != 5)
        return false;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int day, month = 0, year, hour, minute, second = 0, zone;
    for (int m = 0; m < 12; ++m)
        if (tokens[1] == kMonths[m])
            month = m + 1;
    const string_view time = tokens[3];
    const string_view z = tokens[4];
    // The sizes are tested before time and z are indexed, so the order of the conditions matters.
    // The zone is checked for its form but not applied: "Tue, 5 Mar 2024 09:07 +0100" gives
    // "2024-03-05 09:07:00", with second left at 0. Zone names such as "GMT" are refused.
    if (!Digits(tokens[0], 1, 2, day) || day < 1 || day > 31 || month == 0 || !Digits(tokens[2], 4, 4, year) ||
        (time.size() != 5 && time.size() != 8) || time[2] != ':' || !Digits(time.substr(0, 2), 2, 2, hour) ||
        !Digits(time.substr(3, 2), 2, 2, minute) || hour > 23 || minute > 59 ||
        (time.size() == 8 && (time[5] != ':' || !Digits(time.substr(6, 2), 2, 2, second) || second > 59)) ||
        z.size() != 5 || (z[0] != '+' && z[0] != '-') || !Digits(z.substr(1), 4, 4, zone))
        return false;
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    out = buf;
    return true;
}

// "<left@right>" as "left@right".
bool DecodeMessageId(string_view s, std::string& out)
{
    // The shortest form taken is "<a@b>", five characters.
    if (s.size() < 5 || s.front() != '<' || s.back() != '>')
        return false;
    s = s.substr(1, s.size() - 2);
    const size_t at = s.find('@');
    // Exactly one "@", with text on both sides.
    if (at == string_view::npos || at == 0 || at + 1 == s.size() || s.find('@', at + 1) != string_view::npos)
        return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr(".!#$%&'*+/=?^_`{|}~-@", c))
            return false;
    out.assign(s);
    return true;
}

// A header without Content-Type, which goes to contentType: the record
// wants only its charset, and only for raw 8-bit words.
std::string TakeContentType(const std::string& header, std::string& contentType)
{
    constexpr string_view kName = "content-type";
    std::string rest;
    rest.reserve(header.size());
    bool bIn = false;
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        end = end == std::string::npos ? header.size() : end + 1;
        const string_view line(header.data() + at, end - at);
        // A folded line belongs to the field above it.
        if (line[0] != ' ' && line[0] != '\t') {
            // Blanks may stand between the name and its colon. "Content-Type-X:" is not taken, as
            // its first character after the name is "-". The test of the size also keeps
            // strncasecmp inside the line.
            const size_t colon = line.size() > kName.size() ? line.find_first_not_of(" \t", kName.size())
                                                             : string_view::npos;
            bIn = colon != string_view::npos && line[colon] == ':' &&
                  strncasecmp(line.data(), kName.data(), kName.size()) == 0;
        }
        (bIn ? contentType : rest).append(line);
        at = end;
    }
    return rest;
}

} // namespace

// From is read twice: as a list, where a ";" in the result reveals a second mailbox, and then as
// one mailbox, which also refuses an empty value. A false after the split may leave t partly
// filled.
bool ReadEnvelopeTextsDirect(const std::string& header, EnvelopeTexts& t)
{
    std::string v[kSlots];
    bool found[kSlots] = {};
    if (!SplitFields(header, v, found))
        return false;
    t = EnvelopeTexts();
    // A field that is not there counts as read and leaves its text empty.
    auto text = [&](Slot s, std::string& out) { return !found[s] || DecodeText(v[s], out); };
    // The library reads one mailbox of From.
    if (found[kFrom] && (!DecodeAddressList(v[kFrom], t.from) || t.from.find(';') != std::string::npos ||
                         !DecodeMailbox(v[kFrom], t.from)))
        return false;
    if (!text(kSubject, t.subject) || !text(kPriority, t.priority) || !text(kSecMail, t.ibcSecMail) ||
        !text(kQelm, t.qelmSecurity) || !text(kDomainVersion, t.domainVersion) || !text(kHasAttach, t.hasAttach))
        return false;
    for (auto [slot, out] : {std::pair{kTo, &t.to}, {kCc, &t.cc}, {kBcc, &t.bcc}})
        if (found[slot] && !DecodeAddressList(v[slot], *out))
            return false;
    // Date is read only when there is no Received field, so at most one of the two texts is set.
    // The time of a Received field follows its last ";", hence rfind.
    if (found[kReceived]) {
        const size_t semi = v[kReceived].rfind(';');
        if (semi == std::string::npos || !DecodeDate(string_view(v[kReceived]).substr(semi + 1), t.receivedDate))
            return false;
    } else if (found[kDate] && !DecodeDate(v[kDate], t.date))
        return false;
    if (found[kMessageId] && !DecodeMessageId(v[kMessageId], t.messageId))
        return false;
    return true;
}

namespace {

// The library's parse throws its errors; its reading of the texts is caught
// by the caller.
CEmailHeaderReader LibraryReader(const std::string& header)
{
    std::string contentType;
    auto parsed = vmime::make_shared<vmime::header>();
    // Must run before the return, which moves contentType into the reader: this call fills it with
    // the raw Content-Type lines, name included.
    parsed->parse(TakeContentType(header, contentType));
    return CEmailHeaderReader{vmime::shared_ptr<const vmime::header>(parsed), std::move(contentType)};
}

} // namespace

void ReadEnvelopeTextsByLibrary(const std::string& header, EnvelopeTexts& texts)
{
    LibraryReader(header).ReadTexts(texts);
}

bool ReadEnvelopeTexts(const std::string& header, EnvelopeTexts& texts)
{
    if (ReadEnvelopeTextsDirect(header, texts))
        return true;
    // Outside the try, so that an error of the parse reaches the caller and is not turned into
    // false.
    const CEmailHeaderReader reader = LibraryReader(header);
    try {
        reader.ReadTexts(texts);
        return true;
    } catch (const vmime::exception&) {
        return false;
    }
}
