// Stand-in for the SM9 mail-encryption library: identity-based file
// encryption whose per-identity keys come from a key server.
//
// An engine is pointed at a key server (SetEngineAttribute) and signs a
// device in for one identity, the mail address (LoginDeviceState); the server
// then hands out that identity's private key, and only that one. A mail is
// encrypted for its To and Cc addresses and the signed-in sender: a fresh
// AES-256-GCM key encrypts the mail, and is wrapped for each identity with
// X25519 against that identity's public key (from the key server) and
// HKDF-SHA-256. Only an identity listed opens it; no sender ever holds
// another identity's private key. It is not the SM9 algorithm: the key
// server derives each identity's key from its master key, so the server can
// read every mail, as with any identity-based scheme.
//
// Key-server protocol (JSON over HTTP or HTTPS): POST <server>/login with
// {"account", "password", "salt"} answers 200 {"identity", "key"} (key: 64
// hexadecimal characters, the X25519 private key), 403 for a refused
// sign-in; POST <server>/public with {"identity"} answers 200 {"identity",
// "public"} (64 hexadecimal characters).
//
// File format: "ASHV2\n", 2-byte big-endian count, for each identity its
// 2-byte length and UTF-8 text, the 32-byte ephemeral public key, 12-byte
// nonce, 32-byte wrapped key and 16-byte tag (the identity as associated
// data); then the mail's 12-byte nonce, ciphertext and 16-byte tag, with all
// bytes before the nonce as associated data. Files of the former format,
// "ASHV1\n", 2-byte identity length, identity, 12-byte nonce, ciphertext and
// tag under the identity's key, still open for that identity.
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
    // The identity's X25519 public key: its own from its key, another's
    // from the key server.
    bool PublicKeyOf(const std::string& identity, unsigned char* pub);
    int DecodeForRecipients(const std::string& data, std::string& plain);

    int m_language; // kept for messages; this stand-in has none
    std::string m_server;
    std::string m_identity;
    unsigned char m_key[32];
    bool m_hasKey = false;
};
