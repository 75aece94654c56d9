#include "platform/word/WordAutomation.h"

#include "platform/win/PercentCoding.h"
#include "platform/win/Utf8Codec.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

thread_local std::string t_richClipboard;
std::atomic<bool> g_absent{false};

bool DecodeBase64(const std::string& in, std::string& out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=' || c == ' ' || c == '\n' || c == '\r')
            continue;
        int v = value(c);
        if (v < 0)
            return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return true;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// The picture's bytes and extension from its source; false to keep the source.
bool PictureOf(const std::string& src, std::string& bytes, std::string& ext)
{
    if (src.rfind("data:image/", 0) == 0) {
        size_t semi = src.find(";base64,");
        if (semi == std::string::npos)
            return false;
        ext = src.substr(11, semi - 11);
        if (ext == "jpeg")
            ext = "jpg";
        if (ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+") != std::string::npos)
            return false;
        if (ext == "svg+xml")
            return false; // pictures with script in them are not carried
        return DecodeBase64(src.substr(semi + 8), bytes);
    }
    std::string path;
    if (src.rfind("file://", 0) == 0) {
        path = src.substr(7);
        path = winport::PercentDecode(path);
    } else if (!src.empty() && src[0] == '/')
        path = src;
    else
        return false;
    size_t dot = path.rfind('.');
    size_t sep = path.rfind('/');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return false;
    ext = path.substr(dot + 1);
    return ReadFile(path, bytes);
}

} // namespace

CWordAutomation::~CWordAutomation()
{
    Quit();
}

void CWordAutomation::SetRichClipboard(const std::string& html)
{
    t_richClipboard = html;
}

void CWordAutomation::SetAbsentForTesting(bool absent)
{
    g_absent = absent;
}

int CWordAutomation::Init()
{
    m_bStarted = m_bDocument = m_bSelection = false;
    m_strContent.clear();
    return 0;
}

int CWordAutomation::Start()
{
    if (m_bStarted || g_absent)
        return -1;
    m_bStarted = true;
    return 0;
}

int CWordAutomation::AddDocument()
{
    if (!m_bStarted)
        return -1;
    m_bDocument = true;
    m_strContent.clear();
    if (GetActiveDocument() != 0)
        return -1;
    return GetSelection();
}

int CWordAutomation::GetActiveDocument()
{
    return m_bDocument ? 0 : -1;
}

int CWordAutomation::GetSelection()
{
    if (!m_bDocument)
        return -1;
    m_bSelection = true;
    return 0;
}

int CWordAutomation::Paste()
{
    if (!m_bSelection || t_richClipboard.empty())
        return -1;
    // A whole page pastes as its body.
    std::string html = t_richClipboard;
    size_t body = html.find("<body");
    if (body != std::string::npos) {
        size_t open = html.find('>', body);
        size_t close = html.rfind("</body>");
        if (open != std::string::npos && close != std::string::npos && close > open)
            html = html.substr(open + 1, close - open - 1);
    }
    m_strContent += html;
    return 0;
}

int CWordAutomation::SaveAsHtml(const std::wstring& widePath)
{
    if (!m_bDocument)
        return -1;
    const std::string path = winport::WideToUtf8(widePath.c_str());
    size_t sep = path.rfind('/');
    const std::string folder = sep == std::string::npos ? "." : path.substr(0, sep);
    std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".htm") == 0)
        base.resize(base.size() - 4);
    const std::string filesName = base + ".files/";
    std::string out;
    out.reserve(m_strContent.size() + 256);
    int pictures = 0;
    bool filesFolder = false;
    size_t at = 0;
    for (;;) {
        size_t src = m_strContent.find("src=\"", at);
        if (src == std::string::npos)
            break;
        size_t begin = src + 5;
        size_t end = m_strContent.find('"', begin);
        if (end == std::string::npos)
            break;
        out.append(m_strContent, at, begin - at);
        const std::string source = m_strContent.substr(begin, end - begin);
        std::string bytes, ext;
        if (PictureOf(source, bytes, ext)) {
            if (!filesFolder) {
                mkdir((folder + "/" + filesName).c_str(), 0700);
                filesFolder = true;
            }
            char name[32];
            std::snprintf(name, sizeof(name), "image%03d.", ++pictures);
            const std::string file = name + ext;
            if (WriteFile(folder + "/" + filesName + file, bytes))
                out += filesName + file;
            else
                out += source;
        } else {
            out += source;
        }
        at = end;
    }
    out.append(m_strContent, at, std::string::npos);
    const std::string document = "<html>\r\n<head>\r\n<meta http-equiv=Content-Type content=\"text/html; "
                                 "charset=utf-8\">\r\n</head>\r\n<body lang=ZH-CN>\r\n" +
                                 out + "\r\n</body>\r\n</html>\r\n";
    if (!WriteFile(path, document))
        return -1;
    return CloseDocument();
}

int CWordAutomation::CloseDocument()
{
    if (!m_bDocument)
        return -1;
    m_bDocument = m_bSelection = false;
    m_strContent.clear();
    return 0;
}

int CWordAutomation::Quit()
{
    CloseDocument();
    m_bStarted = false;
    return 0;
}
