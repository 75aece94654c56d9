// Stand-in for the SM9 mail-encryption library: identity-based file
// encryption whose per-identity keys come from a key server.
//
// An engine is pointed at a key server (SetEngineAttribute) and signs a
// device in for one identity, the mail address (LoginDeviceState); the server
// then hands out that identity's private key, and only that one. Files are
// encrypted for the signed-in identity with AES-256-GCM under a fresh nonce,
// the identity bound in as associated data, so another identity's key, a
// changed byte or a changed identity is detected. It is not the SM9
// algorithm: the key server derives each identity's key from its master key,
// so the server can read every mail, as with any identity-based scheme.
//
// Key-server protocol (JSON over HTTP or HTTPS): POST <server>/login with
// {"account", "password", "salt"} answers 200 {"identity", "key"} (key: 64
// hexadecimal characters), 403 for a refused sign-in.
//
// File format: "ASHV1\n", 2-byte big-endian identity length, the identity
// (UTF-8), 12-byte nonce, ciphertext, 16-byte tag.
#pragma once

#include <string>

class CAshveld
{
public:
    explicit CAshveld(int language);
    virtual ~CAshveld();
    CAshveld(const CAshveld&) = delete;
    CAshveld& operator=(const CAshveld&) = delete;

    // Non-zero on success (a usable http(s) address).
    int SetEngineAttribute(const char* keyServer);
    // Non-zero on success: the device is signed in and holds the identity's key.
    int LoginDeviceState(const char* account, const char* password, bool flag);
    // 0 on success; the target is written completely or not at all.
    int EmailFileEncode(const char* source, const char* target);
    int EmailFileDecode(const char* source, const char* target);

private:
    int m_language; // kept for messages; this stand-in has none
    std::string m_server;
    std::string m_identity;
    unsigned char m_key[32];
    bool m_hasKey = false;
};
