// An HTTP and an HTTPS peer with the routes the client tests use, started
// once per test program.
#pragma once

#include "peers/common/HttpPeer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct SeenRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

class HttpPeers
{
public:
    static HttpPeers& Get();

    peers::HttpPeer& Plain() { return *m_plain; }
    peers::HttpPeer& Tls() { return *m_tls; }

    // Plain requests go to 127.0.0.1 and TLS requests to "localhost", so
    // that the client's memory of https hosts keeps them apart.
    std::string PlainBase() const { return m_plain->BaseUrl(); }
    std::string TlsBase() const { return "https://localhost:" + std::to_string(m_tls->Port()); }

    // Where the client's log files go during the tests.
    const std::string& LogFolder() const { return m_logFolder; }

    // Requests each peer has seen, by peer.
    int Count(bool tls) const { return tls ? m_tlsCount.load() : m_plainCount.load(); }
    SeenRequest Last(bool tls);

private:
    HttpPeers();
    ~HttpPeers();
    void AddRoutes(peers::HttpPeer& peer, bool tls);

    std::string m_logFolder;
    std::unique_ptr<peers::HttpPeer> m_plain;
    std::unique_ptr<peers::HttpPeer> m_tls;
    std::atomic<int> m_plainCount{0};
    std::atomic<int> m_tlsCount{0};
    std::mutex m_lock;
    SeenRequest m_lastPlain;
    SeenRequest m_lastTls;
};
