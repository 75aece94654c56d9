#include "common/StringUtil.h"

#include <cstdio>
#include <mutex>

#include "common/PathHelpers.h"
#include "platform/win/Guid.h"

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

namespace {

template <class S> std::vector<S> Split(const S& text, const S& separator)
{
    std::vector<S> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    S whole = text + separator;
    size_t pos = 0;
    while (pos < whole.size()) {
        size_t next = whole.find(separator, pos);
        pieces.push_back(whole.substr(pos, next - pos));
        pos = next + separator.size();
    }
    return pieces;
}

} // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& separator)
{
    return Split(text, separator);
}

std::vector<std::wstring> SplitStringW(const std::wstring& text, const std::wstring& separator)
{
    return Split(text, separator);
}

void SplitStringW(std::vector<std::wstring>& pieces, const std::wstring& text, const std::wstring& separator)
{
    pieces = Split(text, separator);
}

std::string NewGuidString()
{
    // Without a GUID the previous text is handed out again.
    static std::mutex lock;
    static std::string last;
    GUID g;
    if (FAILED(CoCreateGuid(&g))) {
        std::lock_guard<std::mutex> hold(lock);
        return last;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    std::lock_guard<std::mutex> hold(lock);
    last = buf;
    return last;
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::wstring GetExeDirW()
{
    std::wstring dir = GetModuleDirW();
    if (!dir.empty())
        dir.pop_back();
    return dir;
}
