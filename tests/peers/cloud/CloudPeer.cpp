/*
 * Plays a cloud file service over HTTP for tests: it signs users in, lists folders, takes uploads
 * in chunks and sends files back by range. Serve logs a request, tries a scripted answer and only
 * then builds the real one; Chunk and Download follow the same order but stream their bodies. An
 * upload starts in Touch, gathers its parts on disk through Chunk and ends as a blob named by its
 * MD5 with a node pointing at it, which Download reads. Scripts and faults queued by a test bend
 * these answers. Users, sessions, nodes, uploads and queues are shared between the server's
 * threads under m_lock, which is not recursive, so helpers called with it held must not take it
 * again.
 */
#include "peers/cloud/CloudPeer.h"

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The empty indentation puts the text on one line without blanks. Answer joins text from here with
// a hand-written envelope, so the two must keep the same style.
std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Splits at '&' and at the first '=' of each pair, and decodes both sides after the split, so an
// escaped '&' or '=' stays inside its value. Empty pairs are skipped, a key without '=' gets an
// empty value and a repeated key keeps its last one: "a=1&&b&a=2" gives a = "2" and b = "".
std::map<std::string, std::string> ParseForm(const std::string& body)
{
    std::map<std::string, std::string> form;
    size_t start = 0;
    // The start may equal the size after a trailing '&'; the pair is then empty and the missing
    // '&' ends the loop.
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

// Two lowercase digits a byte, high half first: 0xAF becomes "af". Checksums are compared as text,
// so the case has to match what Hex32s accepts.
std::string Hex(const unsigned char* d, unsigned n)
{
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += "0123456789abcdef"[d[i] >> 4], out += "0123456789abcdef"[d[i] & 15];
    return out;
}

// An MD5 sum fed piece by piece. The object owns its context and frees it, so hand it on by
// reference: a copy would free the same context again. Final closes the sum, so it is called once,
// after the last Add.
struct Md5
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Md5() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    void Add(const char* d, size_t n) { EVP_DigestUpdate(ctx, d, n); }
    std::string Final()
    {
        unsigned char dg[16];
        unsigned n = 0;
        EVP_DigestFinal_ex(ctx, dg, &n);
        return Hex(dg, n);
    }
};

std::string FileMd5(const std::string& path)
{
    Md5 md5;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    // The last read usually falls short and fails, yet its bytes count, hence the test of gcount.
    // A file of 1.5 MiB gives 1 MiB, then a failed read with 524,288 bytes, then a read with none,
    // which ends the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        md5.Add(buf.data(), static_cast<size_t>(in.gcount()));
    return md5.Final();
}

// The envelope of a refused request; its values are strings, the status too. A timeout of "-1"
// marks a refusal about the session itself, as SessionOk makes them.
Json::Value Refusal(const std::string& code, const std::string& message, bool session = false)
{
    Json::Value v(Json::objectValue);
    v["status"] = "0";
    v["message"] = message;
    v["timeout"] = session ? "-1" : "";
    v["code"] = code;
    return v;
}

// The counterpart of Refusal, with the same four fields and the result under data.
Json::Value Success(const Json::Value& data)
{
    Json::Value v(Json::objectValue);
    v["status"] = "1";
    v["message"] = "";
    v["timeout"] = "";
    v["code"] = "";
    v["data"] = data;
    return v;
}

// A missing parameter and an empty one look the same to the caller.
std::string QueryValue(const httplib::Request& req, const char* key)
{
    return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// Ids that name a store file, never a path.
bool PlainId(const std::string& id)
{
    return !id.empty() && id.size() < 64 &&
           id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

// Accepts a run of lowercase MD5 sums set end to end. Empty text passes too, as the chunk list of
// an empty file needs, so a caller wanting exactly one sum must check for 32 digits as well.
bool Hex32s(const std::string& text)
{
    return text.size() % 32 == 0 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A node name the store can keep: one component, no control characters.
bool GoodName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    // Taken as unsigned: as signed chars the bytes of UTF-8 names would be negative, fall below
    // 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/')
            return false;
    return true;
}

// Reads and drops a body not used.
void Drain(const httplib::ContentReader& reader)
{
    // Returning true asks for the next piece, so the body is read to its end.
    reader([](const char*, size_t) { return true; });
}

// Promises a body of 16 bytes and fails the provider on its first call, so the body does not come
// and the connection is given up. The length must be above zero for the provider to be called at
// all.
void CloseWithoutAnswer(httplib::Response& res)
{
    res.set_content_provider(16, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

} // namespace

// Turns '+' into a blank and "%XX" into one byte: "a%2Fb+c" becomes "a/b c". A '%' without two hex
// digits after it stays as it is, so "100%" comes back unchanged and stoi only meets digits it can
// read.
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

// A given store is used again with what it holds, an empty name makes a temporary one. The folders
// come before Load, and creating those that exist is no error. The routes keep this pointer, so
// the peer must stay where it is while the server runs.
CloudPeer::CloudPeer(bool https, const std::string& store) : m_http(https)
{
    m_store = store.empty() ? peers::MakeTempFolder("cloud-store") : store;
    std::filesystem::create_directories(m_store + "/blobs");
    std::filesystem::create_directories(m_store + "/uploads");
    Load();
    // A transfer reconnecting every few requests would not be a transfer.
    m_http.Server().set_keep_alive_max_count(100000);
    // An answer's headers and body are two writes: without this the body
    // waited for the client's delayed acknowledgement, about 40 ms a request.
    m_http.Server().set_tcp_nodelay(true);
    m_http.Server().Post("/file/uploadChunk",
                         [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { Chunk(req, res, reader); });
    m_http.Server().Post("/cnode/rangeDownload", [this](const httplib::Request& req, httplib::Response& res,
                                                        const httplib::ContentReader& reader) {
        httplib::Request copy = req;
        // The form is gathered up to 65,536 bytes: the piece that reaches the bound is still kept,
        // then the reading stops.
        reader([&](const char* data, size_t n) {
            copy.body.append(data, n);
            return copy.body.size() < 65536;
        });
        // This entry carries the Range header as sent, which /_peer/ranges lists later; the
        // entries Serve makes do not.
        Request r;
        r.path = "/cnode/rangeDownload";
        r.body = copy.body;
        r.form = ParseForm(copy.body);
        r.cookie = req.get_header_value("Cookie");
        r.authorization = req.get_header_value("Authorization");
        r.range = req.get_header_value("Range");
        // The range is ours to apply: httplib would apply it a second time.
        const_cast<httplib::Request&>(req).ranges.clear();
        Download(req, res, r);
    });
    // Counts the bytes of a body and answers with the count. Nothing is stored, hashed or logged,
    // so the time it takes is that of the transfer alone.
    m_http.Server().Post("/_peer/sink", [](const httplib::Request&, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
        uint64_t n = 0;
        reader([&](const char*, size_t got) {
            n += got;
            return true;
        });
        res.set_content(std::to_string(n), "text/plain");
    });
    // The body bytes Download's provider has handed to the connection so far. The counter is
    // atomic, so it is read without m_lock.
    m_http.Server().Get("/_peer/downloaded", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(m_downloaded.load()), "text/plain");
    });
    // The Range of each download asked so far, one a line.
    m_http.Server().Get("/_peer/ranges", [this](const httplib::Request&, httplib::Response& res) {
        std::string text;
        for (const Request& r : Requests("/cnode/rangeDownload"))
            text += r.range + "\n";
        res.set_content(text, "text/plain");
    });
    // Sends the current content of a node with no session, log entry or fault involved, so a test
    // can compare it with what a client received. The lock covers only the lookup; the file is
    // read after it is released.
    m_http.Server().Get("/_peer/blob", [this](const httplib::Request& req, httplib::Response& res) {
        std::string blob;
        uint64_t size = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto it = m_nodes.find(QueryValue(req, "fileId"));
            if (it == m_nodes.end()) {
                res.status = 404;
                return;
            }
            blob = Blob(it->second.md5);
            size = it->second.size;
        }
        // Without the ranges httplib sends the whole blob, whatever Range the request carried.
        const_cast<httplib::Request&>(req).ranges.clear();
        // Shared because httplib calls the provider after this handler has returned, and because a
        // provider must be copyable, which a stream is not.
        auto in = std::make_shared<std::ifstream>(blob, std::ios::binary);
        res.set_content_provider(size, "application/octet-stream",
                                 [in](size_t offset, size_t want, httplib::DataSink& sink) {
                                     // At most 256 KiB a call; httplib comes back with the next
                                     // offset, so a large blob is not held in memory whole.
                                     std::vector<char> buf(std::min<size_t>(want, 256 << 10));
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                     if (in->gcount() <= 0)
                                         return false;
                                     sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                     return true;
                                 });
    });
    std::vector<std::string> routes = {"/auth/login", "/cnode/share", "/folder/getChildren", "/file/uploadTouch"};
    routes.insert(routes.end(), WebApiPaths().begin(), WebApiPaths().end());
    // These routes differ only in their path, which the handler copies since the loop variable is
    // gone when a request arrives.
    for (const std::string& p : routes) {
        // A content reader takes bodies of any length (the form limit does
        // not apply).
        m_http.Server().Post(p, [this, p](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
            // With a content reader httplib leaves the body to the handler and the request is
            // const, so a copy takes the body for Serve to parse.
            httplib::Request copy = req;
            reader([&](const char* data, size_t n) {
                copy.body.append(data, n);
                return true;
            });
            Serve(p, copy, res);
        });
    }
}

bool CloudPeer::Start(std::chrono::seconds lifetime)
{
    return m_http.Start(lifetime);
}

void CloudPeer::Stop()
{
    // Before the server stops: a handler still waiting would keep its thread from ending.
    ReleaseDelays();
    m_http.Stop();
}

// Adds a user, or replaces the password of a known one.
void CloudPeer::AddUser(const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_users[name] = password;
    // Runs with m_lock held, here and at the other calls in this file, so Save must not lock it.
    Save();
}

void CloudPeer::SetLinkBase(const std::string& base)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Answer appends the share id directly, so the base must end with the separator the link
    // needs.
    m_linkBase = base;
}

// Fixes the listing of one folder. Answer gives it out without a session check and without regard
// to start and limit. The value and its text must change together: the text serves ordinary
// requests, the value those that meet a HostileNames fault.
void CloudPeer::SetChildren(const std::string& folderId, const Json::Value& nodes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_children[folderId] = nodes;
    // Written once: a listing of 65,535 nodes took the peer longer to copy
    // and write than the client takes to read it.
    m_childrenText[folderId] = Write(nodes);
}

// Queues an answer for a path, behind those already there. Script(p, 503, b, 2) followed by
// Script(p, 200, b, 1) gives 503 twice, then 200, and the fourth request gets the real answer. A
// times of zero or less still serves one request.
void CloudPeer::Script(const std::string& path, int status, const std::string& body, int times)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_script[path].push_back({status, body, times});
}

// The status -1 marks a pure delay: ScriptedAnswer sleeps, returns false and the real answer
// follows. It waits its turn in the same queue as the scripted answers of that path.
void CloudPeer::ScriptDelay(const std::string& path, std::chrono::milliseconds delay, int times)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_script[path].push_back({-1, std::string(), times, delay});
}

// Uses up one turn of the first entry queued for the path. True means the response is settled and
// the caller must stop; false means the caller answers itself, perhaps after a delay. It takes
// m_lock, so it must be called without it.
bool CloudPeer::ScriptedAnswer(const std::string& path, httplib::Response& res)
{
    Scripted s{-1, std::string(), 0};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_script.find(path);
        if (it == m_script.end() || it->second.empty())
            return false;
        // Copied before the count goes down, since the entry may be dropped on the next line.
        s = it->second.front();
        if (--it->second.front().times <= 0)
            it->second.pop_front();
    }
    // Slept without the lock, so other requests go on meanwhile.
    std::this_thread::sleep_for(s.delay);
    if (s.status == kNoAnswer)
        CloseWithoutAnswer(res);
    else if (s.status > 0) {
        res.status = s.status;
        res.set_content(s.body, "application/json");
    }
    return s.status >= 0;
}

// A copy, so the caller can walk it while other threads go on logging.
std::vector<CloudPeer::Request> CloudPeer::Requests() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log;
}

// Filters the copy made by the other overload, which takes the lock; taking it here as well would
// block for good.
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

// The value last issued, by a sign-in or a rotation. It stays after that session has ended.
std::string CloudPeer::LastSession() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastSession;
}

// The common way of the routes that read their whole body first. The request is logged before it
// is answered, so refused and scripted requests appear in the log as well.
void CloudPeer::Serve(const std::string& path, const httplib::Request& req, httplib::Response& res)
{
    WebApiDelay(path);
    Request r;
    r.path = path;
    size_t q = req.target.find('?');
    r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    r.body = req.body;
    r.form = ParseForm(req.body);
    r.cookie = req.get_header_value("Cookie");
    r.authorization = req.get_header_value("Authorization");
    // Where this request's entry stands: requests on other threads log too.
    size_t logged;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Sign-in judges the form's password and answers in its envelope.
        if (!BasicOk(r) && path != "/auth/login") {
            m_log.push_back(r);
            res.status = 401;
            return;
        }
        logged = m_log.size();
        m_log.push_back(r);
    }
    // This comes before the session check, so the entry of a scripted request names no account.
    if (ScriptedAnswer(path, res))
        return;
    Answer(path, r, res);
    // The session's account is known once the answer checked it.
    std::lock_guard<std::mutex> hold(m_lock);
    // ClearLog may have run since the entry was made. The index and the path are checked so that
    // neither a missing entry nor one of another route is overwritten.
    if (logged < m_log.size() && m_log[logged].path == r.path)
        m_log[logged] = r;
}

// Builds the real answer with m_lock held to the end, so what it calls must not lock. SessionOk
// fills in the session and account of r, which Serve then copies into the log. A failed SessionOk
// leaves its refusal in answer, and the last line sends it like any other.
void CloudPeer::Answer(const std::string& path, Request& r, httplib::Response& res)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Json::Value answer(Json::objectValue);
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    if (path == "/auth/login") {
        // An unknown user and a wrong password get the same answer. Sign-in sends only status and
        // message, without the further fields of Refusal and Success.
        auto user = m_users.find(field("userName"));
        if (user == m_users.end() || !PasswordOk(user->second, field("password"))) {
            answer["status"] = "0";
            answer["message"] = "wrong user name or password";
        } else {
            // Twelve random bytes make a session value of 24 hex digits.
            unsigned char bytes[12];
            RAND_bytes(bytes, sizeof bytes);
            std::string session;
            for (unsigned char b : bytes)
                session += "0123456789abcdef"[b >> 4], session += "0123456789abcdef"[b & 15];
            m_sessions[session] = Session{field("userName"), std::chrono::steady_clock::now()};
            m_lastSession = session;
            res.set_header("Set-Cookie", "SESSION=" + session + "; Path=/; HttpOnly");
            answer["status"] = "1";
            answer["message"] = "ok";
            Save();
        }
    } else if (path == "/cnode/share") {
        // Nothing to do on failure: the refusal is already in answer.
        if (!SessionOk(r, answer, res)) {
        } else {
            std::string id = "share-" + std::to_string(m_nextShare++);
            answer["status"] = "1";
            answer["message"] = "ok";
            answer["data"]["path"] = m_linkBase + id;
            answer["data"]["folderName"] = field("nodeids");
            answer["data"]["objectId"] = id;
            // Needs the account, which SessionOk above has just set.
            WebApiRecordLink(id, field("nodeids"), field("acls"), field("expire"), r.account);
            Save();
        }
    } else if (path != "/folder/getChildren" && path != "/file/uploadTouch") {
        if (SessionOk(r, answer, res)) {
            WebApiAnswer(path, r, answer, res);
            // The routes that change what their own code does not write.
            if (path == "/cnode/addRemark" || path == "/cnode/removeShare" || path == "/cnode/shareToColleague")
                Save();
        }
    } else if (path == "/file/uploadTouch") {
        if (SessionOk(r, answer, res))
            Touch(r, answer);
    } else {
        // A listing is looked for in three places: one fixed by SetChildren, then one behind a
        // share link, then the stored nodes, and only this last needs a session.
        auto it = m_children.find(field("folderId"));
        // Only looks whether the fault waits; TakeFault below uses it up. With it waiting, the
        // ready text cannot be sent, since names have to be put in front of the list.
        const bool hostile = std::any_of(m_faults.begin(), m_faults.end(),
                                         [](const auto& f) { return f.fault == Fault::HostileNames; });
        // Json::Value writes its members in key order, hence data, message, status. A change to
        // the envelope below has to be made in this text too.
        if (it != m_children.end() && !hostile) {
            // The same bytes as the answer written whole.
            res.set_content("{\"data\":" + m_childrenText[it->first] + ",\"message\":\"ok\",\"status\":\"1\"}",
                            "application/json");
            return;
        }
        if (it != m_children.end()) {
            answer["status"] = "1";
            answer["message"] = "ok";
            answer["data"] = it->second;
        } else if (WebApiLinkListing(field("folderId"), answer)) {
        } else if (SessionOk(r, answer, res)) {
            Json::Value list = Listing(field("folderId"), r);
            WebApiDecorate(field("folderId"), r, list);
            answer = Success(list);
        }
    }
    uint64_t unused;
    // The array test comes first, so a refused listing does not use up the fault. Looking up data
    // in a refusal adds it there as null.
    if (path == "/folder/getChildren" && answer["data"].isArray() && TakeFault(Fault::HostileNames, unused)) {
        Json::Value list(Json::arrayValue);
        // Names a client cannot use as they stand: one climbing out of its folder, an absolute
        // path, one with control characters and one of 4,000 characters. They go ahead of the real
        // entries, which stay in the list.
        const std::string names[] = {"../../escape.txt", "/etc/passwd", "ctl\x01\x1b[31m\r\n.txt",
                                     std::string(4000, 'n')};
        int n = 0;
        for (const std::string& name : names) {
            Json::Value node(Json::objectValue);
            node["id"] = "d-hostile-" + std::to_string(++n);
            node["name"] = name;
            node["type"] = "file";
            node["size"] = 10;
            node["logicSize"] = 10;
            node["rid"] = "";
            node["path"] = name;
            list.append(node);
        }
        for (const Json::Value& node : answer["data"])
            list.append(node);
        answer["data"] = list;
    }
    res.set_content(Write(answer), "application/json");
}

// Queues a fault for the next requests that can show it. Unlike a script it is not tied to a path.
// The value depends on the fault: a byte count for the cuts and the hold, a shift for OtherStart,
// a size for OtherTotal, and nothing for those that only switch something on.
void CloudPeer::ScriptFault(Fault fault, uint64_t value, int times)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_faults.push_back({fault, value, times});
}

// Uses up one turn of the first fault of this kind and hands out its value; without one, value
// stays untouched. The caller holds m_lock.
bool CloudPeer::TakeFault(Fault fault, uint64_t& value)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->fault != fault)
            continue;
        value = it->value;
        // The iterator is dead after the erase, so the value is copied first and the loop is left
        // at once.
        if (--it->times <= 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

// Checks a Basic header against the users. A request without one passes, since its session is
// judged elsewhere; false therefore means wrong credentials, not missing ones. The caller holds
// m_lock.
bool CloudPeer::BasicOk(Request& r)
{
    if (r.authorization.rfind("Basic ", 0) != 0)
        return true;
    r.basic = true;
    // Base64 of "name:password".
    std::string in = r.authorization.substr(6), out;
    // Collects six bits a character and gives out a byte once eight are there. "YTpi": Y is 24 and
    // T is 19, so value is 1555 with 12 bits, and 1555 >> 4 is 97, 'a'; the 4 bits left go on with
    // p and i to give ':' and 'b'.
    int bits = 0;
    unsigned value = 0;
    for (char c : in) {
        const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // A zero byte is kept from strchr, which would find the table's end and give 64. Padding
        // and other characters outside the table are skipped.
        const char* at = c ? strchr(table, c) : nullptr;
        if (!at)
            continue;
        value = (value << 6) | static_cast<unsigned>(at - table);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    size_t colon = out.find(':');
    auto user = m_users.find(out.substr(0, colon));
    // The colon is tested first: without one, colon + 1 wraps to 0 and the whole text would count
    // as the password. The first colon splits, so a password may hold more.
    return colon != std::string::npos && user != m_users.end() && user->second == out.substr(colon + 1);
}

// Counts for sessions already open too, since SessionOk compares with it at each check.
void CloudPeer::SetSessionIdle(std::chrono::milliseconds idle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_idle = idle;
}

// The cookies of these sessions are refused with code 2003 from the next request on; the user can
// sign in again.
void CloudPeer::EndSessions(const std::string& account)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->second.account == account ? m_sessions.erase(it) : std::next(it);
}

// Only marks the sessions. Each gets its new value when SessionOk next accepts it, since the
// cookie has to travel in an answer.
void CloudPeer::RotateSessions(const std::string& account)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [value, session] : m_sessions)
        if (session.account == account)
            session.rotate = true;
}

// Finds the session in the cookie line and fills in r.session and r.account. On failure refusal
// holds the answer to send: code 2000 without any cookie, 2003 for a session unknown or idle too
// long. The caller holds m_lock.
bool CloudPeer::SessionOk(Request& r, Json::Value& refusal, httplib::Response& res)
{
    if (r.cookie.empty()) {
        refusal = Refusal("2000", "not signed in", true);
        return false;
    }
    // The pairs of the cookie line, blanks trimmed.
    size_t start = 0;
    while (start < r.cookie.size()) {
        size_t semi = r.cookie.find(';', start);
        std::string pair =
            r.cookie.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        // For a pair of blanks only, the search finds nothing and the erase empties it.
        pair.erase(0, pair.find_first_not_of(' '));
        while (!pair.empty() && pair.back() == ' ')
            pair.pop_back();
        // "a=1; SESSION=ab12" gives "ab12", the text after the 8 characters of the prefix. If the
        // name comes twice, the last one counts.
        if (pair.rfind("SESSION=", 0) == 0)
            r.session = pair.substr(8);
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    auto now = std::chrono::steady_clock::now();
    auto it = m_sessions.find(r.session);
    // Idle time runs from the last accepted request. The entry is erased, so a longer limit set
    // later does not bring the session back.
    if (it != m_sessions.end() && now - it->second.used > m_idle) {
        m_sessions.erase(it);
        it = m_sessions.end();
    }
    if (it == m_sessions.end()) {
        refusal = Refusal("2003", "session ended", true);
        return false;
    }
    it->second.used = now;
    r.account = it->second.account;
    if (it->second.rotate) {
        it->second.rotate = false;
        unsigned char bytes[12];
        RAND_bytes(bytes, sizeof bytes);
        std::string fresh = Hex(bytes, sizeof bytes);
        // The new value is added beside the old one, which stays valid until it idles out or is
        // ended. Requests already on their way with the old cookie therefore still pass.
        m_sessions[fresh] = Session{r.account, now};
        m_lastSession = fresh;
        res.set_header("Set-Cookie", "SESSION=" + fresh + "; Path=/; HttpOnly");
        Save();
    }
    return true;
}

// Builds the entries of one folder: fixed spaces for the root, otherwise the files whose parent it
// is. An unknown folder gives an empty list. The caller holds m_lock.
Json::Value CloudPeer::Listing(const std::string& folderId, const Request& r)
{
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    Json::Value list(Json::arrayValue);
    auto add = [&](const std::string& id, const std::string& name, bool folder, uint64_t size, int64_t date) {
        Json::Value node(Json::objectValue);
        node["id"] = id;
        node["name"] = name;
        node["type"] = folder ? "folder" : "file";
        node["size"] = Json::UInt64(size);
        // The sizes the client reads, whole on the server.
        node["logicSize"] = node["physicalSize"] = Json::UInt64(size);
        // The fixed spaces carry no dates.
        if (date)
            node["createDate"] = node["operatorDate"] = Json::Int64(date);
        node["rid"] = "";
        list.append(node);
    };
    if (folderId == "f-root") {
        // The part after '@': "ann@example" gives "example". Without an '@' the failed search plus
        // 1 wraps to 0, so the whole account is the name.
        std::string org = r.account.substr(r.account.find('@') + 1);
        add("f-mybox", "我的云盘", true, 0, 0);
        add("f-myshare", "我的分享", true, 0, 0);
        add("f-transferstation", "邮件大附件", true, 0, 0);
        add("f-recycle", "回收站", true, 0, 0);
        add("f-enterprisefolder", org, true, 0, 0);
        add("f-recycle-enterprise", "企业回收站", true, 0, 0);
        return list;
    }
    // Newest first, from start, at most limit.
    long from = std::strtol(field("start").c_str(), nullptr, 10);
    // No limit means a million entries, while a limit of "0" lists none. A missing start reads as
    // 0.
    long limit = field("limit").empty() ? 1000000 : std::strtol(field("limit").c_str(), nullptr, 10);
    // Sorted by the number after "d-", since as text "d-10" would come before "d-9". An id without
    // a number there would make stoi throw, so nodes must keep this form.
    std::vector<std::pair<int, std::string>> ids;
    for (const auto& [id, node] : m_nodes)
        if (node.parent == folderId)
            ids.push_back({std::stoi(id.substr(2)), id});
    std::sort(ids.rbegin(), ids.rend());
    // With ten files, start 4 and limit 3 the loop takes 4, 5 and 6: the fifth to seventh newest.
    for (long i = std::max(0L, from); i < static_cast<long>(ids.size()) && i < from + limit; ++i) {
        const Node& n = m_nodes[ids[static_cast<size_t>(i)].second];
        add(ids[static_cast<size_t>(i)].second, n.name, false, n.size, n.date);
    }
    return list;
}

// Opens an upload, resumes one, or finishes it at once when the store already holds a blob of that
// sum and size. The answer tells the client which chunks it need not send. The caller holds
// m_lock.
void CloudPeer::Touch(const Request& r, Json::Value& answer)
{
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    Upload u;
    u.name = field("fileName");
    u.parent = field("parentId");
    u.md5 = field("fileMd5");
    u.slice = field("sliceMd5");
    u.size = std::strtoull(field("fileSize").c_str(), nullptr, 10);
    u.chunks = static_cast<uint32_t>(std::strtoul(field("chunkCount").c_str(), nullptr, 10));
    // Chunks are 2 MiB, rounded up: 5,000,000 bytes need 3, so the slice list must be 96 digits,
    // one sum for each chunk. An empty file has no chunks and an empty list. The 32ull makes the
    // product 64 bits wide, so a huge chunk count cannot wrap round to a match.
    if (u.md5.size() != 32 || !Hex32s(u.md5) || !Hex32s(u.slice) || u.slice.size() != u.chunks * 32ull ||
        u.chunks != (u.size + 2097151) / 2097152 || !GoodName(u.name)) {
        answer = Refusal("4001", "bad upload");
        return;
    }
    // The client's id is kept only if it names an upload or a node here; otherwise a new one is
    // issued. The folder below is named after it.
    std::string id = field("fileId");
    if (!m_uploads.count(id) && !m_nodes.count(id))
        id = "d-" + std::to_string(m_nextNode++);
    Json::Value data(Json::objectValue);
    data["fileId"] = id;
    std::error_code ec;
    // An empty file has no chunk whose arrival could finish it, so its blob is made here and the
    // next test finds it.
    if (u.size == 0 && !std::filesystem::exists(Blob(u.md5)))
        std::ofstream(Blob(u.md5), std::ios::binary);
    // With ec a failed size query gives a value that matches no real size, instead of throwing.
    if (std::filesystem::exists(Blob(u.md5)) && std::filesystem::file_size(Blob(u.md5), ec) == u.size) {
        m_nodes[id] = Node{u.name, u.parent, u.md5, u.size};
        m_uploads.erase(id);
        std::filesystem::remove_all(m_store + "/uploads/" + id, ec);
        data["exist"] = "1";
        data["received"] = "";
    } else {
        // An upload already open keeps its first declaration, against which the parts on disk were
        // checked.
        if (!m_uploads.count(id))
            m_uploads[id] = u;
        std::filesystem::create_directories(m_store + "/uploads/" + id);
        // The indexes on disk, joined by commas: parts 0 and 2 give "0,2". A part still being
        // written ends in ".tmp" and is not counted.
        std::string held;
        for (uint32_t i = 0; i < m_uploads[id].chunks; ++i)
            if (std::filesystem::exists(m_store + "/uploads/" + id + "/" + std::to_string(i)))
                held += (held.empty() ? "" : ",") + std::to_string(i);
        data["exist"] = "0";
        data["received"] = held;
    }
    Save();
    answer = Success(data);
}

// Takes one chunk: checks the request under the lock, streams the body to disk without it, then
// locks again to count the parts. The chunk that completes the set also joins them into the blob
// and makes the node.
void CloudPeer::Chunk(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader)
{
    Request r;
    r.path = "/file/uploadChunk";
    size_t q = req.target.find('?');
    r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    r.cookie = req.get_header_value("Cookie");
    r.authorization = req.get_header_value("Authorization");
    std::string id = QueryValue(req, "fileId");
    std::string md5 = QueryValue(req, "md5");
    uint32_t index = static_cast<uint32_t>(std::strtoul(QueryValue(req, "index").c_str(), nullptr, 10));
    Json::Value answer;
    uint64_t cut = 0;
    bool doCut, refuse, early;
    Upload u;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!BasicOk(r)) {
            m_log.push_back(r);
            res.status = 401;
            return;
        }
        bool ok = SessionOk(r, answer, res);
        // Logged after the session check, so the entry already names its account, and before the
        // refusal, so refused chunks appear too.
        m_log.push_back(r);
        if (!ok) {
            res.set_content(Write(answer), "application/json");
            return;
        }
    }
    if (ScriptedAnswer(r.path, res)) {
        Drain(reader);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The order matters: count comes before the lookup, because operator[] would create an
        // upload that does not exist.
        if (!PlainId(id) || !m_uploads.count(id) || index >= m_uploads[id].chunks) {
            res.set_content(Write(Refusal("4004", "no such upload")), "application/json");
            return;
        }
        // A copy, since the lock is let go while the body arrives and another thread may close the
        // upload meanwhile.
        u = m_uploads[id];
        doCut = TakeFault(Fault::CutChunkAfter, cut);
        uint64_t unused = 0;
        refuse = TakeFault(Fault::ChunkRefused, unused);
        early = false;
        // The chunk with the last index leaves this fault in the queue for an earlier one, where
        // the claim to be complete is more clearly false.
        if (index + 1 < u.chunks)
            early = TakeFault(Fault::CompleteEarly, unused);
    }
    std::string folder = m_store + "/uploads/" + id + "/";
    // Written under a temporary name and renamed once checked, so that a part under its plain
    // index is a whole one.
    std::string part = folder + std::to_string(index) + ".tmp";
    uint64_t got = 0;
    Md5 sum;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        bool whole = reader([&](const char* data, size_t n) {
            // Pieces are not split, so the cut may come early: with a cut at 10 and pieces of 8
            // bytes, the first is written and the second, which would make 16, ends the reading.
            if (doCut && got + n > cut)
                return false;
            out.write(data, static_cast<std::streamsize>(n));
            sum.Add(data, n);
            got += n;
            return true;
        });
        // Reached by the scripted cut and by a client that breaks off alike; the chunk has to be
        // sent again.
        if (!whole) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            CloseWithoutAnswer(res);
            return;
        }
    }
    // A full chunk, or what is left for the last: of 5,000,000 bytes, index 2 has 5,000,000 -
    // 4,194,304 = 805,696. The cast keeps the product from wrapping at 4 GiB, and the index check
    // above keeps the difference from going below zero.
    uint64_t want = std::min<uint64_t>(2097152, u.size - uint64_t(index) * 2097152);
    std::string md5Got = sum.Final();
    std::error_code ec;
    // The bytes must match the sum in the query, and that sum the one declared in Touch: index 2
    // has digits 64 to 95 of the list.
    if (refuse || got != want || md5Got != md5 || u.slice.substr(index * 32, 32) != md5) {
        std::filesystem::remove(part, ec);
        res.set_content(Write(Refusal("4002", "chunk refused")), "application/json");
        return;
    }
    std::filesystem::rename(part, folder + std::to_string(index), ec);
    // Held from the count to the new node, so of two chunks ending together only one joins the
    // parts; the other finds them gone and counts none.
    std::lock_guard<std::mutex> hold(m_lock);
    uint32_t held = 0;
    for (uint32_t i = 0; i < u.chunks; ++i)
        held += std::filesystem::exists(folder + std::to_string(i)) ? 1 : 0;
    Json::Value data(Json::objectValue);
    data["received"] = held;
    data["complete"] = early ? "1" : "0";
    if (held == u.chunks) {
        std::string blob = Blob(u.md5) + ".tmp";
        {
            std::ofstream out(blob, std::ios::binary | std::ios::trunc);
            for (uint32_t i = 0; i < u.chunks; ++i) {
                std::ifstream in(folder + std::to_string(i), std::ios::binary);
                out << in.rdbuf();
            }
        }
        // The upload is closed before the joined file is checked, so after a refusal the client
        // starts again with a new touch. The copy u still has what the rest needs.
        m_uploads.erase(id);
        std::filesystem::remove_all(folder, ec);
        if (FileMd5(blob) != u.md5) {
            std::filesystem::remove(blob, ec);
            Save();
            res.set_content(Write(Refusal("4003", "file refused")), "application/json");
            return;
        }
        // The blob gets its final name before the node points at it.
        std::filesystem::rename(blob, Blob(u.md5), ec);
        m_nodes[id] = Node{u.name, u.parent, u.md5, u.size};
        Save();
        data["complete"] = "1";
    }
    res.set_content(Write(Success(data)), "application/json");
}

// Checks the request, settles which content and which faults apply, writes the headers and leaves
// the body to a provider. The lock is taken twice because ScriptedAnswer in between takes it
// itself.
void CloudPeer::Download(const httplib::Request&, httplib::Response& res, Request& r)
{
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    Node node;
    uint64_t cut = 0, start = 0, total = 0, longer = 0, other = 0, held = 0;
    bool doCut, doHold, whole, doOther, doTotal, doLonger, doMd5;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Json::Value refusal;
        bool basic = BasicOk(r);
        bool ok = basic && SessionOk(r, refusal, res);
        // Without a session a share code that allows downloads reaches its files.
        std::string id = field("fileId").empty() ? field("rid") : field("fileId");
        // Tried only when the session failed. If the link does not allow it either, the refusal
        // from SessionOk is what the client gets.
        if (basic && !ok && !field("shareCode").empty() && WebApiLinkOpen(field("shareCode"), "download") &&
            WebApiLinkReaches(field("shareCode"), id))
            ok = true;
        m_log.push_back(r);
        if (!basic) {
            res.status = 401;
            return;
        }
        if (!ok) {
            res.set_content(Write(refusal), "application/json");
            return;
        }
    }
    if (ScriptedAnswer(r.path, res))
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string id = field("fileId").empty() ? field("rid") : field("fileId");
        auto it = m_nodes.find(id);
        if (it == m_nodes.end()) {
            res.set_content(Write(Refusal("4040", "no such file")), "application/json");
            return;
        }
        // Copied, since the rest runs without the lock. Its sum and size belong together and must
        // come from the same version.
        node = it->second;
        // A version with content of its own is sent instead of the current one.
        if (auto v = m_versions.find(id); v != m_versions.end()) {
            auto kept = v->second.find(std::atoi(field("version").c_str()));
            if (kept != v->second.end())
                node = kept->second;
        }
        // Taken only once the file is found, so refused requests leave the faults waiting. One
        // download takes a turn of each kind queued, even if it ends in 412 or 416 below.
        doCut = TakeFault(Fault::CutDownloadAfter, cut);
        doHold = TakeFault(Fault::HoldDownloadAfter, held);
        whole = TakeFault(Fault::WholeInsteadOfRange, other);
        doOther = TakeFault(Fault::OtherStart, other);
        doTotal = TakeFault(Fault::OtherTotal, total);
        doLonger = TakeFault(Fault::LongerBody, longer);
        uint64_t unused;
        doMd5 = TakeFault(Fault::WrongMd5, unused);
    }
    // The client names the content it expects. A mismatch stops it from joining parts of two
    // different contents.
    if (!field("md5").empty() && field("md5") != node.md5) {
        res.status = 412;
        res.set_content(Write(Refusal("4120", "file changed")), "application/json");
        return;
    }
    unsigned long long from = 0;
    // Only the start is read: "bytes=100-199" is served to the end of the file, like "bytes=100-".
    bool ranged = sscanf(r.range.c_str(), "bytes=%llu-", &from) == 1;
    if (whole)
        from = 0, ranged = false;
    start = from;
    std::string md5 = doMd5 ? std::string(32, '0') : node.md5;
    res.set_header("X-File-Md5", md5);
    res.set_header("X-File-Size", std::to_string(doTotal ? total : node.size));
    // With a size of 100, "bytes=99-" sends one byte and "bytes=100-" gets 416. An empty file
    // asked from 0 passes, or it could not be fetched by range at all.
    if (from > node.size || (from == node.size && node.size > 0 && ranged)) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(node.size));
        return;
    }
    // Only the header shifts; the bytes still come from start.
    uint64_t shown = doOther ? start + other : start;
    // With size 1000, start 400 and longer 50, the body is announced as 650 bytes, the last 50 of
    // them zeros.
    uint64_t length = node.size - start + (doLonger ? longer : 0);
    if (ranged) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(shown) + "-" +
                                            std::to_string(node.size ? node.size - 1 : 0) + "/" +
                                            std::to_string(doTotal ? total : node.size));
    }
    std::string blob = Blob(node.md5);
    // The announced length stays whole while the bytes stop at the limit: a cut at 300 of 1000
    // sends 300, and the client can tell that 700 are missing.
    uint64_t limit = doCut ? std::min<uint64_t>(cut, length) : length;
    if (doHold)
        limit = std::min(limit, held);
    auto in = std::make_shared<std::ifstream>(blob, std::ios::binary);
    res.set_content_provider(
        length, "application/octet-stream",
        [this, in, start, limit, doHold, size = node.size](size_t offset, size_t want, httplib::DataSink& sink) {
            // At the limit a held download waits here with the connection open, and after the
            // release it ends short like a cut. A hold at or beyond the length has no effect, as
            // the provider is not asked again once the body is sent.
            if (offset >= limit && doHold)
                HoldUntilReleased();
            if (offset >= limit)
                return false; // the cut: the connection closes short
            size_t n =
                static_cast<size_t>(std::min<uint64_t>(std::min<uint64_t>(want, 256 << 10), limit - offset));
            // Past the blob's end (a longer body than announced) come zeros.
            std::vector<char> buf(n, 0);
            // The offset counts from the start of the body, not of the file, so start is added to
            // find the place in the blob.
            if (start + offset < size) {
                in->seekg(static_cast<std::streamoff>(start + offset));
                in->read(buf.data(),
                        static_cast<std::streamsize>(std::min<uint64_t>(n, size - start - offset)));
            }
            sink.write(buf.data(), buf.size());
            m_downloaded += buf.size();
            return true;
        });
}

// An unknown id and an empty file both give an empty string. The lock is held during the read, so
// the node cannot change to other content halfway.
std::string CloudPeer::FileContent(const std::string& fileId) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(fileId);
    if (it == m_nodes.end())
        return std::string();
    // Copied through the stream buffer: a character iterator takes seconds
    // a megabyte under the thread sanitizer.
    std::ifstream in(Blob(it->second.md5), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Stores content under its MD5 and returns the sum. The name is known only after hashing, so the
// bytes are staged first and renamed. Each caller passes its own tag, so that stagings for
// different files do not share a name.
std::string CloudPeer::PutBlob(const std::string& tag, const std::string& content)
{
    const std::string staged = m_store + "/blobs/staged-" + tag;
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // out before FileMd5 reads them.
    std::ofstream(staged, std::ios::binary) << content;
    const std::string md5 = FileMd5(staged);
    std::error_code ec;
    std::filesystem::rename(staged, Blob(md5), ec);
    return md5;
}

// Points a node at new content, as if the file had changed on the server. The blob is written
// before the lock is taken; for an unknown id it stays in the store and no node changes. The old
// blob is left, since other nodes may share it.
void CloudPeer::SetFileContent(const std::string& fileId, const std::string& content)
{
    const std::string md5 = PutBlob(fileId, content);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(fileId);
    if (it == m_nodes.end())
        return;
    it->second.md5 = md5;
    it->second.size = content.size();
}

// Gives one version of a file its own content, which Download sends when the form's version names
// it. The other fields are copied from the node as it is now, so the node must exist and later
// changes to it do not reach the version.
void CloudPeer::SetVersionContent(const std::string& fileId, int version, const std::string& content)
{
    const std::string md5 = PutBlob(fileId + "-v" + std::to_string(version), content);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(fileId);
    if (it == m_nodes.end())
        return;
    Node kept = it->second;
    kept.md5 = md5;
    kept.size = content.size();
    m_versions[fileId][version] = kept;
}

std::string CloudPeer::FileName(const std::string& fileId) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(fileId);
    return it == m_nodes.end() ? std::string() : it->second.name;
}

// Looks at direct children only. If two files share the name, the first in the order of m_nodes is
// returned; an empty string means none.
std::string CloudPeer::FindFile(const std::string& parentId, const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [id, node] : m_nodes)
        if (node.parent == parentId && node.name == name)
            return id;
    return std::string();
}
