#include "peers/cloud/CloudPeer.h"

#include <json/writer.h>
#include <openssl/rand.h>

namespace {

std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

std::map<std::string, std::string> ParseForm(const std::string& body)
{
    std::map<std::string, std::string> form;
    size_t start = 0;
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            form[CloudPeer::FormDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : CloudPeer::FormDecode(pair.substr(eq + 1));
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return form;
}

} // namespace

std::string CloudPeer::FormDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() + 0 &&
                   isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

CloudPeer::CloudPeer(bool https) : m_http(https)
{
    for (const char* path : {"/auth/login", "/cnode/share", "/folder/getChildren"}) {
        std::string p = path;
        // A content reader takes bodies of any length (the form limit does
        // not apply).
        m_http.Server().Post(p, [this, p](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
            httplib::Request copy = req;
            reader([&](const char* data, size_t n) {
                copy.body.append(data, n);
                return true;
            });
            Serve(p, copy, res);
        });
    }
}

bool CloudPeer::Start()
{
    return m_http.Start(std::chrono::seconds(300));
}

void CloudPeer::Stop()
{
    m_http.Stop();
}

void CloudPeer::AddUser(const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_users[name] = password;
}

void CloudPeer::SetChildren(const std::string& folderId, const Json::Value& nodes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_children[folderId] = nodes;
}

void CloudPeer::Script(const std::string& path, int status, const std::string& body, int times)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_script[path].push_back({status, body, times});
}

std::vector<CloudPeer::Request> CloudPeer::Requests() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log;
}

std::vector<CloudPeer::Request> CloudPeer::Requests(const std::string& path) const
{
    std::vector<Request> out;
    for (const Request& r : Requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

void CloudPeer::ClearLog()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_log.clear();
}

std::string CloudPeer::LastSession() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastSession;
}

void CloudPeer::Serve(const std::string& path, const httplib::Request& req, httplib::Response& res)
{
    Request r;
    r.path = path;
    size_t q = req.target.find('?');
    r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    r.body = req.body;
    r.form = ParseForm(req.body);
    r.cookie = req.get_header_value("Cookie");
    r.authorization = req.get_header_value("Authorization");
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_log.push_back(r);
        auto it = m_script.find(path);
        if (it != m_script.end() && !it->second.empty()) {
            Scripted& s = it->second.front();
            res.status = s.status;
            res.set_content(s.body, "application/json");
            if (--s.times <= 0)
                it->second.pop_front();
            return;
        }
    }
    Answer(path, r, res);
}

void CloudPeer::Answer(const std::string& path, const Request& r, httplib::Response& res)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Json::Value answer(Json::objectValue);
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    if (path == "/auth/login") {
        auto user = m_users.find(field("userName"));
        if (user == m_users.end() || user->second != field("password")) {
            answer["status"] = "0";
            answer["message"] = "wrong user name or password";
        } else {
            unsigned char bytes[12];
            RAND_bytes(bytes, sizeof bytes);
            std::string session;
            for (unsigned char b : bytes)
                session += "0123456789abcdef"[b >> 4], session += "0123456789abcdef"[b & 15];
            m_sessions.insert(session);
            m_lastSession = session;
            res.set_header("Set-Cookie", "JSESSIONID=" + session + "; Path=/");
            answer["status"] = "1";
            answer["message"] = "ok";
        }
    } else if (path == "/cnode/share") {
        bool known = false;
        for (const std::string& s : m_sessions)
            if (r.cookie.find("JSESSIONID=" + s) != std::string::npos)
                known = true;
        if (!known) {
            answer["status"] = "0";
            answer["message"] = "not signed in";
            answer["timeout"] = "-1";
        } else {
            std::string id = "share-" + std::to_string(m_nextShare++);
            answer["status"] = "1";
            answer["message"] = "ok";
            answer["data"]["path"] = "/s/" + id;
            answer["data"]["folderName"] = field("nodeids");
            answer["data"]["objectId"] = id;
        }
    } else {
        auto it = m_children.find(field("folderId"));
        answer["status"] = "1";
        answer["message"] = "ok";
        answer["data"] = it == m_children.end() ? Json::Value(Json::arrayValue) : it->second;
    }
    res.set_content(Write(answer), "application/json");
}
