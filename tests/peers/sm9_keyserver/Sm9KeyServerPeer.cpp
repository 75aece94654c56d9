#include "peers/sm9_keyserver/Sm9KeyServerPeer.h"

#include <json/json.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sstream>

Sm9KeyServerPeer::Sm9KeyServerPeer(bool https) : m_http(https)
{
    RAND_bytes(m_master, sizeof m_master);
    m_http.Server().Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value body;
        std::string errors;
        std::istringstream in(req.body);
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &body, &errors) || !body.isObject()) {
            res.status = 400;
            return;
        }
        const std::string account = body["account"].asString();
        const std::string password = body["password"].asString();
        bool known;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_logins.push_back(account + "/" + (body["salt"].asBool() ? "1" : "0"));
            auto it = m_accounts.find(account);
            known = it != m_accounts.end() && it->second == password;
        }
        if (!known) {
            res.status = 403;
            return;
        }
        unsigned char key[32];
        unsigned int length = sizeof key;
        HMAC(EVP_sha256(), m_master, sizeof m_master, reinterpret_cast<const unsigned char*>(account.data()),
             account.size(), key, &length);
        static const char hex[] = "0123456789abcdef";
        std::string keyHex;
        for (unsigned i = 0; i < length; ++i) {
            keyHex.push_back(hex[key[i] >> 4]);
            keyHex.push_back(hex[key[i] & 15]);
        }
        Json::Value answer;
        answer["identity"] = account;
        answer["key"] = keyHex;
        res.set_content(Json::writeString(Json::StreamWriterBuilder(), answer), "application/json");
    });
}

bool Sm9KeyServerPeer::Start()
{
    return m_http.Start();
}

void Sm9KeyServerPeer::Stop()
{
    m_http.Stop();
}

void Sm9KeyServerPeer::AddAccount(const std::string& account, const std::string& password)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_accounts[account] = password;
}

std::vector<std::string> Sm9KeyServerPeer::Logins() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_logins;
}
