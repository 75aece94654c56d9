// Base of the web-service test peers: an HTTP or HTTPS server (cpp-httplib)
// on a free loopback port, served from its own thread. An HTTPS peer makes a
// fresh self-signed certificate and key when it starts, so no key material
// is kept in the tree.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace peers {

// A self-signed certificate for "localhost" and 127.0.0.1, written as PEM
// files into a folder; the DER bytes are kept for byte comparisons.
struct SelfSignedCertificate
{
    std::string certPath;
    std::string keyPath;
    std::string derPath;
    std::string der;
};

// Makes the certificate and key in folder (created when missing). Throws
// std::runtime_error when OpenSSL fails.
SelfSignedCertificate MakeSelfSignedCertificate(const std::string& folder, const std::string& commonName);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the process exits normally.
std::string MakeTempFolder(const std::string& prefix);

class HttpPeer
{
public:
    explicit HttpPeer(bool https);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // Routes are added to this before Start.
    httplib::Server& Server() { return *m_server; }

    // Binds 127.0.0.1 on a free port and serves on a thread. False when the
    // server cannot bind. The peer stops by itself after maxLifetime, so that
    // a forgotten peer never outlives its test run.
    bool Start(std::chrono::seconds maxLifetime = std::chrono::seconds(900));
    void Stop();

    bool IsHttps() const { return m_https; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string BaseUrl() const;
    // Only for an HTTPS peer.
    const SelfSignedCertificate& Certificate() const { return m_cert; }
    const std::string& Folder() const { return m_folder; }

private:
    bool m_https;
    std::string m_folder;
    SelfSignedCertificate m_cert;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::thread m_watchdog;
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    bool m_expired = false;
    int m_port = 0;
};

} // namespace peers
