// Test peer of the cloud-disk web service: sign-in with a session cookie,
// share links and folder listings, scripted answers per path, and a log of
// every request with its decoded form.
#pragma once

#include "peers/common/HttpPeer.h"

#include <json/value.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CloudPeer
{
public:
    struct Request
    {
        std::string path;
        std::string query;
        std::string body;
        std::map<std::string, std::string> form; // form-decoded ("+" is a blank)
        std::string cookie;
        std::string authorization;
    };

    explicit CloudPeer(bool https = false);
    bool Start();
    void Stop();
    std::string BaseUrl() const { return m_http.BaseUrl(); }

    void AddUser(const std::string& name, const std::string& password);
    // Nodes listed for a folder id (each a node object).
    void SetChildren(const std::string& folderId, const Json::Value& nodes);
    // The next `times` requests on path get this answer instead.
    void Script(const std::string& path, int status, const std::string& body, int times = 1);

    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string& path) const;
    void ClearLog();
    // The cookie value of the last successful sign-in.
    std::string LastSession() const;

    static std::string FormDecode(const std::string& text);

private:
    struct Scripted
    {
        int status;
        std::string body;
        int times;
    };
    void Serve(const std::string& path, const httplib::Request& req, httplib::Response& res);
    void Answer(const std::string& path, const Request& r, httplib::Response& res);

    peers::HttpPeer m_http;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_users;
    std::map<std::string, Json::Value> m_children;
    std::map<std::string, std::deque<Scripted>> m_script;
    std::set<std::string> m_sessions;
    std::string m_lastSession;
    std::vector<Request> m_log;
    int m_nextShare = 1;
};
