#include "platform/ashveld/Ashveld.h"

#include "platform/http/WinHttp.h"
#include "platform/win/CodePage.h"

#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

const char kMagic[] = "ASHV1\n";
const size_t kMagicLength = 6;
const size_t kNonceLength = 12;
const size_t kTagLength = 16;
const size_t kMaxFile = 512u * 1024 * 1024;

// Largest key-server answer read.
const DWORD kMaxReply = 1024 * 1024;
const int kTimeoutMs = 30000;

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

struct InternetHandle
{
    HINTERNET h = nullptr;
    ~InternetHandle()
    {
        if (h)
            WinHttpCloseHandle(h);
    }
};

// POSTs a JSON body through the HTTP(S) layer every web request uses (its
// certificate check, proxy choice and answer limit). False unless the answer
// is 200.
bool PostJson(const std::string& url, const std::string& body, std::string& reply)
{
    std::wstring wide = Wide(url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwHostNameLength = 1;
    uc.dwUrlPathLength = 1;
    uc.dwExtraInfoLength = 1;
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc) || !uc.dwHostNameLength)
        return false;
    std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring object(uc.lpszUrlPath ? uc.lpszUrlPath : L"", uc.dwUrlPathLength);
    if (uc.lpszExtraInfo)
        object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    InternetHandle session, connection, request;
    session.h = WinHttpOpen(L"Ashveld", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h || !WinHttpSetTimeouts(session.h, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs))
        return false;
    DWORD limit = kMaxReply;
    WinHttpSetOption(session.h, WINHTTP_OPTION_MAX_RESPONSE_SIZE, &limit, sizeof limit);
    connection.h = WinHttpConnect(session.h, host.c_str(), uc.nPort, 0);
    if (!connection.h)
        return false;
    request.h = WinHttpOpenRequest(connection.h, L"POST", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!request.h)
        return false;
    const wchar_t kType[] = L"Content-Type: application/json";
    if (!WinHttpAddRequestHeaders(request.h, kType, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD) ||
        !WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return false;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200)
        return false;
    DWORD available = 0;
    while (WinHttpQueryDataAvailable(request.h, &available) && available) {
        size_t at = reply.size();
        reply.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.h, reply.data() + at, available, &read))
            return false;
        reply.resize(at + read);
    }
    return true;
}

bool ReadAll(const char* path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<size_t>(size) > kMaxFile)
        return false;
    in.seekg(0);
    data.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(data.data(), size)) || size == 0;
}

// Written beside the target and renamed over it.
bool WriteAll(const char* path, const std::string& data)
{
    std::string temp = std::string(path) + ".ashv-part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool FromHex(const std::string& hex, unsigned char* out, size_t n)
{
    if (hex.size() != n * 2)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1)
            return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

struct CipherCtx
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

CAshveld::CAshveld(int language) : m_language(language)
{
    std::memset(m_key, 0, sizeof m_key);
}

CAshveld::~CAshveld()
{
    OPENSSL_cleanse(m_key, sizeof m_key);
}

int CAshveld::SetEngineAttribute(const char* keyServer)
{
    if (!keyServer)
        return 0;
    std::string s = keyServer;
    if (s.rfind("http://", 0) != 0 && s.rfind("https://", 0) != 0)
        return 0;
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    m_server = s;
    return 1;
}

int CAshveld::LoginDeviceState(const char* account, const char* password, bool flag)
{
    if (m_server.empty() || !account || !password || !*account)
        return 0;
    Json::Value body;
    body["account"] = account;
    body["password"] = password;
    body["salt"] = flag;
    std::string request = Json::writeString(Json::StreamWriterBuilder(), body);
    std::string reply;
    bool posted = PostJson(m_server + "/login", request, reply);
    OPENSSL_cleanse(request.data(), request.size());
    if (!posted) {
        OPENSSL_cleanse(reply.data(), reply.size());
        return 0;
    }
    Json::Value answer;
    std::string errors;
    std::istringstream in(reply);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &answer, &errors) || !answer.isObject())
        return 0;
    if (answer["identity"].asString() != account)
        return 0;
    unsigned char key[32];
    if (!FromHex(answer["key"].asString(), key, sizeof key))
        return 0;
    std::memcpy(m_key, key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(reply.data(), reply.size());
    m_identity = account;
    m_hasKey = true;
    return 1;
}

int CAshveld::EmailFileEncode(const char* source, const char* target)
{
    if (!m_hasKey || !source || !target)
        return 1;
    std::string plain;
    if (!ReadAll(source, plain))
        return 2;
    unsigned char nonce[kNonceLength];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return 3;
    std::string out(kMagic, kMagicLength);
    out.push_back(static_cast<char>(m_identity.size() >> 8));
    out.push_back(static_cast<char>(m_identity.size() & 0xFF));
    out += m_identity;
    out.append(reinterpret_cast<char*>(nonce), sizeof nonce);
    CipherCtx c;
    int len = 0;
    std::string cipher(plain.size() + 16, '\0');
    auto* cbuf = reinterpret_cast<unsigned char*>(cipher.data());
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, m_key, nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(m_identity.data()),
                          static_cast<int>(m_identity.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, cbuf, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1)
        return 3;
    int total = len;
    if (EVP_EncryptFinal_ex(c.ctx, cbuf + total, &len) != 1)
        return 3;
    total += len;
    unsigned char tag[kTagLength];
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) != 1)
        return 3;
    out.append(cipher.data(), static_cast<size_t>(total));
    out.append(reinterpret_cast<char*>(tag), sizeof tag);
    return WriteAll(target, out) ? 0 : 4;
}

int CAshveld::EmailFileDecode(const char* source, const char* target)
{
    if (!m_hasKey || !source || !target)
        return 1;
    std::string data;
    if (!ReadAll(source, data))
        return 2;
    if (data.size() < kMagicLength + 2 || data.compare(0, kMagicLength, kMagic) != 0)
        return 5;
    size_t idLength = (static_cast<unsigned char>(data[kMagicLength]) << 8) |
                      static_cast<unsigned char>(data[kMagicLength + 1]);
    size_t pos = kMagicLength + 2;
    if (data.size() < pos + idLength + kNonceLength + kTagLength)
        return 5;
    std::string identity = data.substr(pos, idLength);
    // Only the identity the device is signed in for can open the file.
    if (identity != m_identity)
        return 6;
    pos += idLength;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.data() + pos);
    pos += kNonceLength;
    size_t cipherLength = data.size() - pos - kTagLength;
    const auto* cipher = reinterpret_cast<const unsigned char*>(data.data() + pos);
    unsigned char tag[kTagLength];
    std::memcpy(tag, data.data() + data.size() - kTagLength, kTagLength);
    CipherCtx c;
    int len = 0;
    std::string plain(cipherLength + 16, '\0');
    auto* pbuf = reinterpret_cast<unsigned char*>(plain.data());
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, m_key, nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(identity.data()),
                          static_cast<int>(identity.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, pbuf, &len, cipher, static_cast<int>(cipherLength)) != 1)
        return 7;
    int total = len;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, pbuf + total, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return 7;
    }
    total += len;
    plain.resize(static_cast<size_t>(total));
    return WriteAll(target, plain) ? 0 : 4;
}
