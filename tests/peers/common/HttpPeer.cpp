/*
 * Runs an httplib server on a loopback port, over plain HTTP or over HTTPS with a certificate
 * generated on the spot. The constructor prepares the folder, certificate and server; Start binds
 * the port and launches a serving thread plus a watchdog thread. Stop and the watchdog share
 * m_stopping and m_stopSignal under m_stopLock: an early Stop wakes the watchdog, while an elapsed
 * lifetime makes the watchdog stop the server itself. The destructor runs Stop before deleting the
 * folder.
 */
#include "peers/common/HttpPeer.h"
#include "TempFolder.h"
#include "WaitUntil.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace peers {

namespace {

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream in a failed state too, so a missing folder also ends up
    // here.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string BioText(BIO* bio)
{
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    // The pointer refers to the BIO's own buffer, so the text is copied out before the caller
    // frees the BIO.
    return std::string(p, static_cast<size_t>(n));
}

} // namespace

std::string MakeTempFolder(const std::string& prefix)
{
    return test_temp::MakeFolder(prefix);
}

SelfSignedCertificate MakeSelfSignedCertificate(const std::string& folder, const std::string& commonName)
{
    std::filesystem::create_directories(folder);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x)
        throw std::runtime_error("OpenSSL key or certificate allocation failed");
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::rand() & 0x7fffffff) + 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer equals subject because the certificate signs itself; name points into x and is not
    // freed separately.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    // BaseUrl uses the IP address, so host checking needs the IP entry; the common name alone
    // would not match it.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name,
                                              const_cast<char*>("DNS:localhost,IP:127.0.0.1"));
    if (san) {
        X509_add_ext(x, san, -1);
        X509_EXTENSION_free(san);
    }
    // The signature covers the fields and extensions set above, so signing has to come last.
    if (X509_sign(x, key, EVP_sha256()) <= 0)
        throw std::runtime_error("X509_sign failed");

    SelfSignedCertificate out;
    out.certPath = folder + "/peer.crt";
    out.keyPath = folder + "/peer.key";
    out.derPath = folder + "/peer.cer";

    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, x);
    WriteFile(out.certPath, BioText(certBio));
    BIO_free(certBio);

    BIO* keyBio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and the server can load it without a
    // password.
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    WriteFile(out.keyPath, BioText(keyBio));
    BIO_free(keyBio);

    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, which is why OPENSSL_free releases it.
    int n = i2d_X509(x, &der);
    if (n <= 0)
        throw std::runtime_error("i2d_X509 failed");
    out.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    WriteFile(out.derPath, out.der);

    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

HttpPeer::HttpPeer(bool https) : m_https(https), m_folder(MakeTempFolder("httppeer"))
{
    if (m_https) {
        m_cert = MakeSelfSignedCertificate(m_folder, "localhost");
        m_server = std::make_unique<httplib::SSLServer>(m_cert.certPath.c_str(), m_cert.keyPath.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Peers never hang a test run: idle connections are dropped quickly.
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(10, 0);
}

HttpPeer::~HttpPeer()
{
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

bool HttpPeer::Start(std::chrono::seconds maxLifetime)
{
    if (m_thread.joinable())
        return true;
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    // The socket already listens, so clients may connect at once.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    m_watchdog = std::thread([this, maxLifetime] {
        std::unique_lock<std::mutex> lock(m_stopLock);
        // False means the time ran out while m_stopping was still unset.
        if (!m_stopSignal.wait_for(lock, maxLifetime, [this] { return m_stopping; })) {
            m_expired = true;
            m_server->stop();
        }
    });
    return true;
}

void HttpPeer::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    // The lock must be released before this join, as the watchdog needs it to wake. Once joined,
    // m_expired can be read below without the lock.
    m_watchdog.join();
    // stop() only acts on a running server, so let the thread get there first.
    test_wait::WaitUntil([&] { return m_expired || m_server->is_running(); }, std::chrono::seconds(5));
    m_server->stop();
    m_thread.join();
}

std::string HttpPeer::BaseUrl() const
{
    return std::string(m_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

} // namespace peers
