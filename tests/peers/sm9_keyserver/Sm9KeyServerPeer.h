// Test peer of the SM9 key server: signs devices in by account and password
// and hands each signed-in account its own identity key, derived from a
// master key made at start (HMAC-SHA-256 of the identity, an X25519 private
// key); any identity's public key goes to whoever asks.
#pragma once

#include "peers/common/HttpPeer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class Sm9KeyServerPeer
{
public:
    explicit Sm9KeyServerPeer(bool https = false);
    bool Start();
    void Stop();
    // "http(s)://127.0.0.1:<port>"
    std::string Server() const { return m_http.BaseUrl(); }
    // Only for an HTTPS peer: its self-signed certificate (PEM).
    const std::string& CertificateFile() const { return m_http.Certificate().certPath; }

    void AddAccount(const std::string& account, const std::string& password);
    // Sign-ins seen, successful or not, as "account/salt".
    std::vector<std::string> Logins() const;
    // Identities whose public keys were asked for.
    std::vector<std::string> PublicKeysAsked() const;

private:
    void IdentityKey(const std::string& identity, unsigned char* key) const;
    static std::string Hex(const unsigned char* data, size_t n);

    peers::HttpPeer m_http;
    unsigned char m_master[32];
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_accounts;
    std::vector<std::string> m_logins;
    std::vector<std::string> m_publicAsked;
};
