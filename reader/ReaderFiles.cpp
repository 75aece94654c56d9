#include "reader/ReaderFiles.h"

#include "platform/win/CodePage.h"
#include "platform/win/Profile.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace reader {

namespace {

unsigned long long gTextLimit = 4ull << 30;

bool IsSkipped(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

} // namespace

std::wstring ParseCommandLine(const std::wstring& commandLine)
{
    size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        size_t close = commandLine.find(L'"', 1);
        i = close == std::wstring::npos ? commandLine.size() : close + 1;
    } else {
        size_t blank = commandLine.find(L' ');
        i = blank == std::wstring::npos ? commandLine.size() : blank;
    }
    while (i < commandLine.size() && IsSkipped(commandLine[i]))
        ++i;
    std::wstring rest = commandLine.substr(i);
    if (rest.size() >= 2 && rest.front() == L'"' && rest.back() == L'"')
        rest = rest.substr(1, rest.size() - 2);
    if (rest == L"\"")
        rest.clear();
    return rest;
}

std::wstring JoinCommandLine(int argc, char** argv)
{
    auto wide = [](const char* s) {
        std::string bytes(s);
        std::wstring out(bytes.size() + 1, L'\0');
        int n = bytes.empty() ? 0
                              : MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                    out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    };
    std::wstring line = L"\"" + (argc > 0 ? wide(argv[0]) : std::wstring()) + L"\"";
    for (int i = 1; i < argc; ++i)
        line += L" " + wide(argv[i]);
    return line;
}

void Extensions::AddFromSettings(const std::wstring& iniPath)
{
    struct Section
    {
        const wchar_t* name;
        std::wstring* list;
    } sections[] = {{L"OfficeFile", &office}, {L"TxtFile", &text}, {L"PictureFile", &picture}};
    for (const auto& s : sections) {
        wchar_t buf[260] = {};
        if (GetPrivateProfileString(s.name, L"Suffix", L"", buf, 260, iniPath.c_str()) > 0)
            *s.list += buf;
    }
}

FileType DetectFileType(const std::wstring& path, const Extensions& extensions)
{
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == L'/')
            return kUnsupported;
        if (path[i] != L'.')
            continue;
        std::wstring ext = path.substr(i);
        for (wchar_t& c : ext)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        ext += L'|';
        if (extensions.office.find(ext) != std::wstring::npos)
            return kOffice;
        if (extensions.text.find(ext) != std::wstring::npos)
            return kText;
        if (extensions.picture.find(ext) != std::wstring::npos)
            return kPicture;
        return kUnsupported;
    }
    return kUnsupported;
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
}

bool IsPresentation(const std::wstring& path)
{
    std::wstring lower = path;
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    for (const wchar_t* end : {L"pptx", L"ppt", L"dps", L"odp"}) {
        std::wstring e = end;
        if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

void SetTextSizeLimit(unsigned long long bytes)
{
    gTextLimit = bytes;
}

TextResult ReadTextFile(const std::wstring& path, std::wstring& text)
{
    text.clear();
    std::string name(path.size() * 4 + 1, '\0');
    int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), name.data(),
                                static_cast<int>(name.size()), nullptr, nullptr);
    name.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::ifstream in(name, std::ios::binary | std::ios::in);
    if (name.empty() || !in)
        return kTextCannotOpen;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec))
        return kTextReadError; // opens, but has no bytes to read
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        return kTextReadError;
    if (static_cast<unsigned long long>(size) >= gTextLimit)
        return kTextTooLarge;
    in.seekg(0, std::ios::beg);
    std::vector<char> bytes;
    try {
        bytes.assign(static_cast<size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return kTextNoMemory;
    }
    size_t got = 0;
    while (got < static_cast<size_t>(size)) {
        in.read(bytes.data() + got, static_cast<std::streamsize>(static_cast<size_t>(size) - got));
        std::streamsize r = in.gcount();
        if (in.bad())
            return kTextReadError;
        if (r <= 0)
            break; // the end came early: the file shrank meanwhile
        got += static_cast<size_t>(r);
    }
    size_t len = 0;
    while (len < got && bytes[len] != '\0')
        ++len;
    if (len == 0)
        return kTextOk;
    if (len > 0x7FFFFFF0u)
        return kTextNoMemory; // more than the text box can hold
    try {
        std::wstring wide(len + 1, L'\0');
        int w = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(len), wide.data(),
                                    static_cast<int>(wide.size()));
        wide.resize(w > 0 ? static_cast<size_t>(w) : 0);
        text = std::move(wide);
    } catch (const std::bad_alloc&) {
        return kTextNoMemory;
    }
    return kTextOk;
}

} // namespace reader
