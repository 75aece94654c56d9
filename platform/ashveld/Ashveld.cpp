/*
 * Turns a mail file into an encrypted container and back, with keys fetched over HTTP from a
 * server. The server address has to be set first; a sign-in then fills the identity and private
 * key that both directions depend on. Encoding reads the whole mail into memory, collects the
 * header addresses, wraps one random mail key per identity and seals the mail under it. Decoding
 * walks the same byte layout in the same order, so a change to one side must be matched in the
 * other. The helpers report failure as a bool, which the file methods turn into integer codes.
 */
#include "platform/ashveld/Ashveld.h"

#include "platform/http/WinHttp.h"
#include "platform/win/CodePage.h"

#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <vmime/vmime.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

const char kMagic[] = "ASHV1\n";
const char kMagicRecipients[] = "ASHV2\n";
// Both magics are six characters; the terminating zero of the arrays is not counted and never
// reaches the file.
const size_t kMagicLength = 6;
const size_t kKeyLength = 32;
// Counts the sender too, so a mail has room for 999 other addresses. Encoding and decoding apply
// the same limit.
const size_t kMaxRecipients = 1000;
// This is the default GCM nonce length in OpenSSL. No call here sets another length, so changing
// the number alone would break the format.
const size_t kNonceLength = 12;
const size_t kTagLength = 16;
// 536,870,912 bytes, well below the largest int. The casts to int in Seal and Open rely on this
// bound, since the cipher calls take int lengths.
const size_t kMaxFile = 512u * 1024 * 1024;

// Largest key-server answer read.
const DWORD kMaxReply = 1024 * 1024;
const int kTimeoutMs = 30000;

std::wstring Wide(const std::string& text)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before
    // the call.
    if (text.empty())
        return std::wstring();
    // The first call measures, the second fills. With an explicit length no terminating zero is
    // counted, so the string has exactly n characters.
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
    // A non-zero length beside a null pointer asks WinHttpCrackUrl to return a pointer into the
    // text it was given instead of copying. The results therefore point into wide, which has to
    // outlive them, and are not zero-terminated, so they are read by length.
    uc.dwHostNameLength = 1;
    uc.dwUrlPathLength = 1;
    uc.dwExtraInfoLength = 1;
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc) || !uc.dwHostNameLength)
        return false;
    std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    // Path and query come back separately but are sent as one object name, so the query is joined
    // on again.
    std::wstring object(uc.lpszUrlPath ? uc.lpszUrlPath : L"", uc.dwUrlPathLength);
    if (uc.lpszExtraInfo)
        object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    // Destroyed in reverse order, so the request closes before the connection and the connection
    // before the session, on every return path.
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
    // A header length of -1 tells WinHTTP to measure the zero-terminated string itself.
    if (!WinHttpAddRequestHeaders(request.h, kType, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD) ||
        !WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return false;
    DWORD status = 0, size = sizeof status;
    // The number flag makes WinHTTP store the status as a DWORD instead of text, so size must be
    // that of a DWORD.
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200)
        return false;
    DWORD available = 0;
    // Appends to reply, so callers pass it in empty. Each round grows the string by what is
    // announced and trims it to what arrived: with 100 bytes held, 50 announced and 30 read, it
    // goes to 150 and back to 130.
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
    // The size is checked before anything is allocated. An empty file is not an error: it gives
    // empty data and true.
    if (size < 0 || static_cast<size_t>(size) > kMaxFile)
        return false;
    in.seekg(0);
    data.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(data.data(), size)) || size == 0;
}

// Written beside the target and renamed over it.
bool WriteAll(const char* path, const std::string& data)
{
    // The same folder means the same file system, which rename needs to replace the target in one
    // step. A reader sees either the old file or the complete new one.
    std::string temp = std::string(path) + ".ashv-part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The call stands before "&& ok" in these lines so that it runs even after an earlier failure;
    // otherwise a failed write would skip fclose and leak the handle. Flush comes before fsync
    // because fsync covers only what has already left the stdio buffer.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

// The text must be exactly two digits per byte, so a 32-byte key takes 64 characters. For n = 2,
// "0aff" gives the bytes 10 and 255. On failure out may already be partly written, so callers use
// it only after true.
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

// Owns one cipher context. Creation can fail and leave null, which Seal, Open and EmailFileDecode
// test before use; freeing null does nothing.
struct CipherCtx
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

struct PKey
{
    EVP_PKEY* key = nullptr;
    ~PKey() { EVP_PKEY_free(key); }
};

struct PKeyCtx
{
    EVP_PKEY_CTX* ctx = nullptr;
    ~PKeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

// Writes two bytes, high one first: 300 is 0x012C and becomes 01 2C. Anything above 65535 would
// lose its upper bits, so the encoder checks identity lengths first, and its identity count stays
// within kMaxRecipients.
void PutLength(std::string& out, size_t n)
{
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
}

// Reverses PutLength. pos moves past the two bytes only on success. The casts to unsigned char
// keep bytes from 0x80 up from being sign-extended into the result.
bool GetLength(const std::string& data, size_t& pos, size_t& n)
{
    if (data.size() < pos + 2)
        return false;
    n = (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
    pos += 2;
    return true;
}

// AES-256-GCM; aad may be empty. out gets the ciphertext, tag the tag.
bool Seal(const unsigned char* key, const unsigned char* nonce, const std::string& aad,
          const std::string& plain, std::string& out, unsigned char* tag)
{
    CipherCtx c;
    int len = 0;
    // GCM output is as long as its input; the extra 16 bytes are slack for the cipher calls, and
    // the resize to total drops them.
    out.assign(plain.size() + 16, '\0');
    auto* buf = reinterpret_cast<unsigned char*>(out.data());
    // The order is fixed by GCM: key and nonce, then the associated data (a null output pointer
    // marks it as such), then the text. The tag can be fetched only after the final call.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, buf, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1)
        return false;
    int total = len;
    if (EVP_EncryptFinal_ex(c.ctx, buf + total, &len) != 1)
        return false;
    total += len;
    out.resize(static_cast<size_t>(total));
    return EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength), tag) == 1;
}

// Reverses Seal and needs the same key, nonce and associated data. A difference in any of them, or
// in the ciphertext, makes the final step fail.
bool Open(const unsigned char* key, const unsigned char* nonce, const std::string& aad,
          const unsigned char* cipher, size_t cipherLength, const unsigned char* tagIn, std::string& plain)
{
    // The control call takes a pointer to non-const memory, hence the local copy of the tag.
    unsigned char tag[kTagLength];
    std::memcpy(tag, tagIn, kTagLength);
    CipherCtx c;
    int len = 0;
    plain.assign(cipherLength + 16, '\0');
    auto* buf = reinterpret_cast<unsigned char*>(plain.data());
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, buf, &len, cipher, static_cast<int>(cipherLength)) != 1)
        return false;
    int total = len;
    // The update has already written decrypted bytes, but nothing vouches for them until the final
    // call has compared the tag. On a mismatch they are wiped and plain is left empty, so no
    // unverified text gets out.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, buf + total, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        plain.clear();
        return false;
    }
    total += len;
    plain.resize(static_cast<size_t>(total));
    return true;
}

// The X25519 public key of a private one.
bool PublicOf(const unsigned char* priv, unsigned char* pub)
{
    PKey k;
    k.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv, kKeyLength);
    // Goes in as the room available and comes back as the length written; the final test makes
    // sure that all 32 bytes of pub are filled.
    size_t n = kKeyLength;
    return k.key && EVP_PKEY_get_raw_public_key(k.key, pub, &n) == 1 && n == kKeyLength;
}

// The key that wraps a mail's key for one identity: HKDF-SHA-256 of the
// X25519 secret of priv and peer, bound to both public keys and the identity.
bool WrapKey(const unsigned char* priv, const unsigned char* peer, const unsigned char* ephemeral,
             const unsigned char* recipient, const std::string& identity, unsigned char* out)
{
    // Both ends reach the same key from opposite halves. The encoder passes the ephemeral private
    // key and the recipient's public key, the decoder its own private key and the ephemeral public
    // key, and X25519 gives one secret for both pairs.
    PKey mine, theirs;
    mine.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv, kKeyLength);
    theirs.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer, kKeyLength);
    if (!mine.key || !theirs.key)
        return false;
    PKeyCtx derive;
    derive.ctx = EVP_PKEY_CTX_new(mine.key, nullptr);
    unsigned char secret[kKeyLength];
    size_t n = sizeof secret;
    if (!derive.ctx || EVP_PKEY_derive_init(derive.ctx) != 1 ||
        EVP_PKEY_derive_set_peer(derive.ctx, theirs.key) != 1 ||
        EVP_PKEY_derive(derive.ctx, secret, &n) != 1 || n != sizeof secret)
        return false;
    // 64 bytes, the ephemeral key first and the recipient's second. Both ends must keep this order
    // or they derive different keys.
    std::string salt(reinterpret_cast<const char*>(ephemeral), kKeyLength);
    salt.append(reinterpret_cast<const char*>(recipient), kKeyLength);
    // For the identity "x" the text is "ASHV2 wrap x". It is part of the derivation, so changing
    // it makes existing files unreadable.
    const std::string info = "ASHV2 wrap " + identity;
    PKeyCtx hkdf;
    hkdf.ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t length = kKeyLength;
    const bool ok = hkdf.ctx && EVP_PKEY_derive_init(hkdf.ctx) == 1 &&
                    EVP_PKEY_CTX_set_hkdf_md(hkdf.ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(hkdf.ctx, reinterpret_cast<const unsigned char*>(salt.data()),
                                                static_cast<int>(salt.size())) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(hkdf.ctx, secret, static_cast<int>(sizeof secret)) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(hkdf.ctx, reinterpret_cast<const unsigned char*>(info.data()),
                                                static_cast<int>(info.size())) == 1 &&
                    EVP_PKEY_derive(hkdf.ctx, out, &length) == 1 && length == kKeyLength;
    OPENSSL_cleanse(secret, sizeof secret);
    return ok;
}

// The mail's To and Cc addresses, groups opened. Blind copies are left out:
// the list travels in clear in the file.
bool Recipients(const std::string& mail, std::vector<std::string>& out)
{
    // The search finds the blank line that ends the header, first with CRLF line ends, then with
    // bare LF.
    size_t end = mail.find("\r\n\r\n");
    if (end == std::string::npos)
        end = mail.find("\n\n");
    try {
        vmime::header header;
        // The two extra characters keep the last field's line end. In "To: x\r\n\r\nHi" the blank
        // line is found at 5, so seven characters, "To: x\r\n", are parsed. With no blank line the
        // whole text is taken as header.
        header.parse(mail.substr(0, end == std::string::npos ? mail.size() : end + 2));
        for (const char* name : {"To", "Cc"}) {
            for (const auto& field : header.findAllFields(name)) {
                auto list = field->getValue<vmime::addressList>();
                if (!list)
                    continue;
                for (const auto& address : list->getAddressList()) {
                    // A group is a named list of mailboxes and has no address of its own, so its
                    // members are added one by one. Duplicates are kept here; EmailFileEncode
                    // removes them.
                    if (address->isGroup()) {
                        auto group = vmime::dynamicCast<vmime::mailboxGroup>(address);
                        for (const auto& box : group->getMailboxList())
                            out.push_back(box->getEmail().toString());
                    } else {
                        out.push_back(vmime::dynamicCast<vmime::mailbox>(address)->getEmail().toString());
                    }
                }
            }
        }
        // A mail with neither field is a success with nothing added, and is then encrypted for the
        // sender alone.
        return true;
    } catch (const vmime::exception&) {
        return false;
    }
}

} // namespace

CAshveld::CAshveld(int language) : m_language(language)
{
    // Whether a key is held is told by m_hasKey, not by the contents of this buffer.
    std::memset(m_key, 0, sizeof m_key);
}

CAshveld::~CAshveld()
{
    // Unlike a memset just before the object goes away, OPENSSL_cleanse is not optimised out.
    OPENSSL_cleanse(m_key, sizeof m_key);
}

int CAshveld::SetEngineAttribute(const char* keyServer)
{
    if (!keyServer)
        return 0;
    std::string s = keyServer;
    // rfind with position 0 looks at the start only, so this is a prefix test, and it is
    // case-sensitive. A refused address leaves the earlier server in place.
    if (s.rfind("http://", 0) != 0 && s.rfind("https://", 0) != 0)
        return 0;
    // The request paths are appended with their own leading slash, so trailing ones are removed
    // here.
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    m_server = s;
    return 1;
}

// Needs a server from SetEngineAttribute. The members change only after every check has passed, so
// a failed sign-in leaves an earlier one in force.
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
    // The request text contains the password, so it is wiped whether or not the post succeeded.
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
    // The comparison is exact, including case. A missing field reads as empty and cannot match,
    // since an empty account was refused above.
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

// The own public key is computed locally without a request; each other identity costs one round
// trip. The answer must name the identity asked for, so a key issued for somebody else is not
// accepted.
bool CAshveld::PublicKeyOf(const std::string& identity, unsigned char* pub)
{
    if (identity == m_identity)
        return PublicOf(m_key, pub);
    Json::Value body;
    body["identity"] = identity;
    std::string reply;
    if (!PostJson(m_server + "/public", Json::writeString(Json::StreamWriterBuilder(), body), reply))
        return false;
    Json::Value answer;
    std::string errors;
    std::istringstream in(reply);
    return Json::parseFromStream(Json::CharReaderBuilder(), in, &answer, &errors) && answer.isObject() &&
           answer["identity"].asString() == identity && FromHex(answer["public"].asString(), pub, kKeyLength);
}

// Returns 0 on success, 1 without a sign-in or with a null path, 2 if the source cannot be read, 3
// if a cryptographic step fails, 4 if the target cannot be written, 5 for unusable or too many
// recipients, and 8 if an identity's public key cannot be had.
int CAshveld::EmailFileEncode(const char* source, const char* target)
{
    if (!m_hasKey || !source || !target)
        return 1;
    std::string plain;
    if (!ReadAll(source, plain))
        return 2;
    // Every recipient, and the sender for the copy it keeps.
    std::vector<std::string> listed;
    if (!Recipients(plain, listed))
        return 5;
    // The sender comes first and the set drops repeats, so sender a, To b and Cc a, b gives a, b.
    // Addresses that differ only in case count as different.
    std::vector<std::string> identities{m_identity};
    std::set<std::string> seen{m_identity};
    for (const std::string& r : listed)
        if (!r.empty() && seen.insert(r).second)
            identities.push_back(r);
    if (identities.size() > kMaxRecipients)
        return 5;
    // A new key and nonce for each mail: GCM loses its protection if a nonce is used twice under
    // one key.
    unsigned char key[kKeyLength], nonce[kNonceLength];
    if (RAND_bytes(key, sizeof key) != 1 || RAND_bytes(nonce, sizeof nonce) != 1)
        return 3;
    // Wipes the key on every way out, including the early returns in the loop. It is declared
    // after the buffer it points to, so it is destroyed while that buffer still exists.
    struct Wiped
    {
        unsigned char* p;
        ~Wiped() { OPENSSL_cleanse(p, kKeyLength); }
    } wiped{key};
    std::string out(kMagicRecipients, kMagicLength);
    PutLength(out, identities.size());
    // Seal takes its input as a string, so the key exists twice and this copy needs a wipe of its
    // own.
    std::string mailKey(reinterpret_cast<char*>(key), sizeof key);
    struct WipedText
    {
        std::string& s;
        ~WipedText() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipedText{mailKey};
    for (const std::string& identity : identities) {
        unsigned char recipient[kKeyLength], ephemeral[kKeyLength], ephemeralPub[kKeyLength],
            wrap[kKeyLength];
        unsigned char wrapNonce[kNonceLength], tag[kTagLength];
        // A recipient without a key cannot be written for: nothing is sent.
        if (identity.size() > 0xFFFF || !PublicKeyOf(identity, recipient))
            return 8;
        // A fresh key pair per recipient. Its public half is stored in the entry, as the recipient
        // needs it to derive the wrapping key; the private half is wiped once that key is derived.
        if (RAND_bytes(ephemeral, sizeof ephemeral) != 1 || RAND_bytes(wrapNonce, sizeof wrapNonce) != 1 ||
            !PublicOf(ephemeral, ephemeralPub) ||
            !WrapKey(ephemeral, recipient, ephemeralPub, recipient, identity, wrap)) {
            OPENSSL_cleanse(ephemeral, sizeof ephemeral);
            return 3;
        }
        OPENSSL_cleanse(ephemeral, sizeof ephemeral);
        std::string wrapped;
        const bool sealed = Seal(wrap, wrapNonce, identity, mailKey, wrapped, tag);
        OPENSSL_cleanse(wrap, sizeof wrap);
        if (!sealed)
            return 3;
        // An entry takes 2 bytes, the identity and 92 more (32 + 12 + 32 + 16), so a 20-byte
        // identity makes 114. The decoder steps over entries by the same sum.
        PutLength(out, identity.size());
        out += identity;
        out.append(reinterpret_cast<char*>(ephemeralPub), sizeof ephemeralPub);
        out.append(reinterpret_cast<char*>(wrapNonce), sizeof wrapNonce);
        out += wrapped;
        out.append(reinterpret_cast<char*>(tag), sizeof tag);
    }
    // The recipients' part is bound in: none can be added, dropped or changed.
    const std::string head = out;
    // The nonce is added after head was copied, so head ends exactly where the last entry does,
    // which is where the decoder cuts it.
    out.append(reinterpret_cast<char*>(nonce), sizeof nonce);
    std::string cipher;
    unsigned char tag[kTagLength];
    if (!Seal(key, nonce, head, plain, cipher, tag))
        return 3;
    out += cipher;
    out.append(reinterpret_cast<char*>(tag), sizeof tag);
    return WriteAll(target, out) ? 0 : 4;
}

// The caller has already matched the magic. Returns 5 for a malformed file, 6 if the signed-in
// identity is not listed and 7 if a key or tag does not fit.
int CAshveld::DecodeForRecipients(const std::string& data, std::string& plain)
{
    size_t pos = kMagicLength, count = 0;
    if (!GetLength(data, pos, count) || count == 0 || count > kMaxRecipients)
        return 5;
    bool found = false;
    unsigned char key[kKeyLength];
    for (size_t i = 0; i < count; ++i) {
        size_t idLength = 0;
        // Checks the whole entry at once, so the pointer arithmetic below stays inside data.
        if (!GetLength(data, pos, idLength) ||
            data.size() < pos + idLength + kKeyLength + kNonceLength + kKeyLength + kTagLength)
            return 5;
        const std::string identity = data.substr(pos, idLength);
        pos += idLength;
        const auto* entry = reinterpret_cast<const unsigned char*>(data.data() + pos);
        pos += kKeyLength + kNonceLength + kKeyLength + kTagLength;
        // The walk goes on after a match, because the mail begins only after the last entry; pos
        // has already moved past this one.
        if (found || identity != m_identity)
            continue;
        unsigned char own[kKeyLength], wrap[kKeyLength];
        std::string opened;
        // The entry begins with the ephemeral public key, which serves both as the peer and as the
        // first half of the salt, mirroring the call in EmailFileEncode.
        if (!PublicOf(m_key, own) || !WrapKey(m_key, entry, entry, own, identity, wrap))
            return 7;
        const bool ok = Open(wrap, entry + kKeyLength, identity, entry + kKeyLength + kNonceLength,
                             kKeyLength, entry + kKeyLength + kNonceLength + kKeyLength, opened);
        OPENSSL_cleanse(wrap, sizeof wrap);
        if (!ok || opened.size() != kKeyLength)
            return 7;
        std::memcpy(key, opened.data(), kKeyLength);
        OPENSSL_cleanse(opened.data(), opened.size());
        found = true;
    }
    // Only an identity the mail was written for can open it.
    if (!found)
        return 6;
    // At least 28 bytes must follow, or the subtraction for cipherLength would wrap round. Exactly
    // 28 means an empty mail.
    if (data.size() < pos + kNonceLength + kTagLength) {
        OPENSSL_cleanse(key, sizeof key);
        return 5;
    }
    // Has to equal the encoder's head byte for byte. Altering any entry, even another recipient's,
    // makes the mail's tag fail.
    const std::string head = data.substr(0, pos);
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.data() + pos);
    pos += kNonceLength;
    const size_t cipherLength = data.size() - pos - kTagLength;
    const bool ok =
        Open(key, nonce, head, reinterpret_cast<const unsigned char*>(data.data() + pos), cipherLength,
             reinterpret_cast<const unsigned char*>(data.data() + data.size() - kTagLength), plain);
    OPENSSL_cleanse(key, sizeof key);
    return ok ? 0 : 7;
}

// The magic selects the format. Codes 1, 2 and 4 mean the same as in EmailFileEncode; 5, 6 and 7
// are as in DecodeForRecipients. The target is not touched until the tag has been verified.
int CAshveld::EmailFileDecode(const char* source, const char* target)
{
    if (!m_hasKey || !source || !target)
        return 1;
    std::string data;
    if (!ReadAll(source, data))
        return 2;
    if (data.size() >= kMagicLength && data.compare(0, kMagicLength, kMagicRecipients) == 0) {
        std::string plain;
        const int result = DecodeForRecipients(data, plain);
        if (result != 0)
            return result;
        const bool written = WriteAll(target, plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        return written ? 0 : 4;
    }
    // Mails written for the signed-in identity alone, before recipients had keys.
    if (data.size() < kMagicLength + 2 || data.compare(0, kMagicLength, kMagic) != 0)
        return 5;
    size_t idLength = (static_cast<unsigned char>(data[kMagicLength]) << 8) |
                      static_cast<unsigned char>(data[kMagicLength + 1]);
    size_t pos = kMagicLength + 2;
    // Guarantees that identity, nonce and tag are all present before they are read, and that
    // cipherLength below cannot wrap round.
    if (data.size() < pos + idLength + kNonceLength + kTagLength)
        return 5;
    std::string identity = data.substr(pos, idLength);
    // Only the identity the device is signed in for can open the file.
    if (identity != m_identity)
        return 6;
    pos += idLength;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.data() + pos);
    pos += kNonceLength;
    // A 156-byte file with a 20-byte identity has pos at 6 + 2 + 20 + 12 = 40, which leaves 156 -
    // 40 - 16 = 100 bytes of ciphertext.
    size_t cipherLength = data.size() - pos - kTagLength;
    const auto* cipher = reinterpret_cast<const unsigned char*>(data.data() + pos);
    unsigned char tag[kTagLength];
    std::memcpy(tag, data.data() + data.size() - kTagLength, kTagLength);
    CipherCtx c;
    int len = 0;
    std::string plain(cipherLength + 16, '\0');
    auto* pbuf = reinterpret_cast<unsigned char*>(plain.data());
    // The former format has no wrapped key: m_key decrypts the mail directly, with the identity
    // alone as associated data.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, m_key, nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(identity.data()),
                          static_cast<int>(identity.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, pbuf, &len, cipher, static_cast<int>(cipherLength)) != 1)
        return 7;
    int total = len;
    // The expected tag must be set before the final call, which does the comparison. Until then
    // plain is unverified, so a failure wipes it and writes nothing.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, pbuf + total, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return 7;
    }
    total += len;
    plain.resize(static_cast<size_t>(total));
    return WriteAll(target, plain) ? 0 : 4;
}
