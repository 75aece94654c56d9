/*
 * Turns mail bytes into valid UTF-8 and mail names into cache file names, with small helpers for
 * store paths, header text and the current month. DecodeToUtf8 tries the cheapest way first: ASCII
 * or UTF-8 as it stands, then the mail library's converter, then iconv, then code page 936. The
 * UTF-8 check and repair share one pair of byte scanners. Both converter steps keep per-thread
 * caches, so they need no lock. UniqueCacheFileName does not clean a name, so SafeCacheFileName
 * has to run before it.
 */
#include "client/message/MessageText.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <vmime/charset.hpp>
#include <vmime/charsetConverter.hpp>
#include <vmime/exception.hpp>

#include <iconv.h>

#include <algorithm>
#include <set>
#include <map>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Where the run of ASCII bytes from i ends: eight bytes at a time, since
// most of a mail's text is ASCII.
size_t AsciiRunEnd(const std::string& text, size_t i)
{
    const char* p = text.data();
    const size_t n = text.size();
    // The mask tests the top bit of eight bytes at once, and memcpy lets the word start at any
    // alignment. On a hit the byte loop below finds the exact position; it also covers a tail
    // shorter than eight bytes.
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < n && (static_cast<unsigned char>(p[i]) & 0x80) == 0)
        ++i;
    return i;
}

// The length of the well-formed sequence at i (lead byte and up to five
// continuation bytes), or 0.
size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t follow;
    if (c < 0x80)
        follow = 0;
    else if ((c & 0xE0) == 0xC0)
        follow = 1;
    else if ((c & 0xF0) == 0xE0)
        follow = 2;
    else if ((c & 0xF8) == 0xF0)
        follow = 3;
    else if ((c & 0xFC) == 0xF8)
        follow = 4;
    else if ((c & 0xFE) == 0xFC)
        follow = 5;
    else
        return 0;
    // Needs i below text.size(), or the subtraction would wrap. With E4 BD at the very end, follow
    // is 2 but only 1 byte is left, so the cut-off sequence counts as malformed.
    if (follow > text.size() - i - 1)
        return 0;
    for (size_t k = 1; k <= follow; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return follow + 1;
}

// Every byte that starts no well-formed sequence becomes U+FFFD.
std::string RepairUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t ascii = AsciiRunEnd(text, i);
        out.append(text, i, ascii - i);
        if ((i = ascii) == text.size())
            break;
        const size_t n = Utf8SequenceAt(text, i);
        // Only one byte is skipped, so that a good character right after a broken one survives: E4
        // BD 41 becomes two U+FFFD and then "A".
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace

bool IsUtf8Text(const std::string& text)
{
    for (size_t i = AsciiRunEnd(text, 0); i < text.size(); i = AsciiRunEnd(text, i)) {
        const size_t n = Utf8SequenceAt(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {

// The library makes a converter for each conversion and opens both of its
// charsets each time: a thread keeps the converters it made, and the names
// no converter opens for. A converter whose conversion failed may have
// stopped inside a sequence: it is made anew.
bool LibraryToUtf8(const std::string& bytes, const std::string& name, std::string& out)
{
    thread_local std::map<std::string, vmime::shared_ptr<vmime::charsetConverter>> converters;
    auto it = converters.find(name);
    if (it == converters.end()) {
        if (converters.size() >= 64) // odd names from mail must not pile up
            converters.clear();
        vmime::shared_ptr<vmime::charsetConverter> made;
        try {
            made = vmime::charsetConverter::create(vmime::charset(name), vmime::charsets::UTF_8);
        } catch (vmime::exception&) {
        }
        // A failed creation is stored too, as a null pointer, so the same unknown name costs no
        // second attempt until the map is cleared.
        it = converters.emplace(name, made).first;
    }
    if (!it->second)
        return false;
    try {
        it->second->convert(bytes, out);
        return true;
    } catch (vmime::exception&) {
        converters.erase(it);
        return false;
    }
}

} // namespace

bool IconvToUtf8(const std::string& bytes, const std::string& charsetName, std::string& out)
{
    // Names iconv has no converter for, as this thread found them.
    thread_local std::set<std::string> unknown;
    if (unknown.count(charsetName))
        return false;
    iconv_t cd = iconv_open("UTF-8", charsetName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (unknown.size() >= 64)
            unknown.clear();
        unknown.insert(charsetName);
        return false;
    }
    // Four output bytes per input byte plus a little spare. If that were ever too small, iconv
    // would report an error rather than write past outLeft. The assign also drops whatever an
    // earlier attempt left in out.
    out.assign(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    // outLeft counts the unused bytes, so this trims the NUL filler. It runs on failure as well:
    // out then holds the part converted before the stop, and callers must go by the return value.
    out.resize(out.size() - outLeft);
    return ok;
}

void SanitizeFileName(std::string& name)
{
    for (char& ch : name) {
        // Through a signed char, bytes of 128 and above would compare as below 32 and UTF-8 names
        // would turn into underscores.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            ch = '_';
    }
}

namespace {

// Start of the UTF-8 character that holds byte pos.
size_t CharStart(const std::string& text, size_t pos)
{
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}

} // namespace

std::string SafeCacheFileName(std::string name)
{
    SanitizeFileName(name);
    // Catches the empty name and names made of dots alone: "" becomes "_" and ".." becomes "__".
    if (name.find_first_not_of('.') == std::string::npos)
        name.assign(std::max<size_t>(name.size(), 1), '_');
    if (name.size() > kMaxCacheNameBytes) {
        std::string ext;
        const size_t dot = name.rfind('.');
        // An ending of more than 16 bytes, dot included, is not kept as an extension but cut like
        // the rest of the name.
        if (dot != std::string::npos && name.size() - dot <= 16)
            ext = name.substr(dot);
        // For a 250-byte name ending in ".pdf" the stem is cut at byte 196, or earlier if that
        // byte lies inside a character, so the result never exceeds 200 bytes.
        name = name.substr(0, CharStart(name, kMaxCacheNameBytes - ext.size())) + ext;
    }
    return name;
}

std::string UniqueCacheFileName(const std::string& name, std::set<std::string>& taken)
{
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string candidate = name;
    const size_t dot = name.rfind('.');
    // A dot in first place starts no extension: a second ".profile" becomes ".profile (2)".
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    // The set holds lower-case names, so a caller that fills it beforehand must lower them too.
    // With "a.txt" taken, "A.txt" becomes "A (2).txt".
    for (int n = 2; taken.count(lower(candidate)); ++n)
        candidate = stem + " (" + std::to_string(n) + ")" + ext;
    taken.insert(lower(candidate));
    return candidate;
}

bool SplitMailStorePath(const std::wstring& folder, std::wstring& embeddedFolder, std::wstring& mailName,
                        std::wstring& mailFolder)
{
    std::wstring path = folder;
    if (!path.empty() && path.back() == kPathSepW)
        path.pop_back();
    // The second separator marks where the Embedded folder goes, so two must remain after the
    // trailing one is dropped. With "/" as separator, "/a/b/c/" gives mail name "c", mail folder
    // "/a/b/c/" and "/a/Embedded".
    if (std::count(path.begin(), path.end(), kPathSepW) < 2)
        return false;
    const size_t last = path.rfind(kPathSepW);
    mailName = path.substr(last + 1);
    if (mailName.empty())
        return false;
    mailFolder = path + kPathSepW;
    const size_t second = path.find(kPathSepW, path.find(kPathSepW) + 1);
    embeddedFolder = path.substr(0, second + 1) + L"Embedded";
    return true;
}

bool IsBlankText(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return c == L'\0' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
    });
}

std::wstring CleanHeaderText(const std::wstring& text)
{
    std::wstring out = text;
    // Replaces one for one, so the length stays the same; 0x2028 and 0x2029 are Unicode's line and
    // paragraph separators.
    for (wchar_t& c : out)
        if (c < 32 || c == 0x7F || c == 0x2028 || c == 0x2029)
            c = L' ';
    return out;
}

bool KeepsAscii(const std::string& charset)
{
    // Matched as prefixes in any letter case, so "windows-125" covers windows-1252. A charset such
    // as ISO-2022-JP must stay out: it writes Japanese in 7-bit bytes, which the shortcut in
    // DecodeToUtf8 would return undecoded.
    static const char* const kPrefixes[] = {"us-ascii", "ansi_x3.4-1968", "utf-8", "iso-8859-", "windows-125",
                                            "gb2312", "gbk", "gb18030"};
    for (const char* prefix : kPrefixes)
        if (strncasecmp(charset.c_str(), prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

bool IsAsciiText(const std::string& text)
{
    return AsciiRunEnd(text, 0) == text.size();
}

std::string DecodeToUtf8(std::string bytes, const std::string& charsetName)
{
    // Plain ASCII in a charset that keeps it is its own conversion, without
    // opening a converter.
    if (IsAsciiText(bytes) && KeepsAscii(charsetName))
        return bytes;
    std::string name = charsetName;
    for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name.empty()) {
        if (IsUtf8Text(bytes))
            return bytes;
        // 8-bit bytes without a usable label: the Chinese code page, as the
        // program has always read them. Broken UTF-8 keeps its good part.
        if (name == "utf-8" || name == "utf8")
            return RepairUtf8(bytes);
        name = "gb18030";
    }
    if (name == "gb2312" || name == "gbk" || name == "x-gbk" || name == "euc-cn" || name == "cp936" ||
        name == "gb_2312-80")
        name = "gb18030";
    std::string out;
    if (LibraryToUtf8(bytes, name, out)) {
        if (IsUtf8Text(out))
            return out;
        return RepairUtf8(out);
    }
    // Reached when the library has no converter for the name or its conversion threw. If iconv
    // fails too, its partial output is dropped and the last fallback starts again from the
    // original bytes.
    if (IconvToUtf8(bytes, name, out))
        return out;
    return RepairUtf8(WideToUtf8(CodePageToWide(936, bytes.c_str())));
}

std::string CurrentMonthText()
{
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "202403".
    snprintf(buf, sizeof buf, "%04d%02d", t.tm_year + 1900, t.tm_mon + 1);
    return buf;
}
