// Test peer of the update server: answers a POST on any path with a scripted
// reply (a version, an empty or broken body, an HTTP error, after a delay)
// and records every request.
#pragma once

#include "peers/common/HttpPeer.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class UpdateServerPeer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    struct Request
    {
        std::string path;
        std::string query; // raw, without "?"
        std::string body;
    };

    explicit UpdateServerPeer(bool https = false);
    bool Start();
    void Stop();
    std::string BaseUrl() const { return m_http.BaseUrl(); }

    // Every later request gets this reply.
    void SetReply(Reply reply);
    static Reply Version(const std::string& appver);
    static Reply Body(const std::string& body);
    static Reply HttpError(int status);

    std::vector<Request> Requests() const;
    void ClearLog();

private:
    peers::HttpPeer m_http;
    mutable std::mutex m_lock;
    Reply m_reply;
    std::vector<Request> m_requests;
};
