/*
 * Imitates a directory web service from memory: a login, a department tree and person lists, kept
 * apart by mail domain. Callers fill in accounts and directories, may script faults or fixed
 * answers, and can compare a client's result with ExpectedRows or inspect the request log. The
 * routes share one handler, Serve, which logs the request, applies scripted behaviour, checks
 * credentials and builds the JSON answer. Server threads and callers share this state under
 * m_lock; TakeFault, Authorised, Login, Tree and Persons do not lock, but rely on Serve holding
 * it.
 */
#include "peers/directory/DirectoryPeer.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <cctype>
#include <random>
#include <thread>

namespace {

std::string DomainOf(const std::string& user)
{
    size_t at = user.find('@');
    return at == std::string::npos ? std::string() : user.substr(at + 1);
}

std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

// Generate indexes both lists with random() % 10, so each must keep at least ten entries; a longer
// list also needs that modulus changed.
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "O'Brien", "D'Arcy", "赵", "Smith", "<黄>"};
const char* const kGiven[] = {"伟", "芳", "娜", "{敏}", "静", "Ann", "Lee", "强", "磊", "军"};

} // namespace

// Splits at '&', then at the first '=' of each pair: "a=1&b=x%20y" gives a = "1" and b = "x y". A
// pair without '=' is dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> DecodeForm(const std::string& body)
{
    std::map<std::string, std::string> out;
    size_t start = 0;
    // The <= lets an empty body or a trailing '&' pass through once with an empty pair, which is
    // ignored.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = pair.find('=');
        // Decoding runs after the split, so an encoded %26 or %3D inside a value is not taken for
        // a separator.
        auto decode = [](const std::string& s) {
            std::string r;
            for (size_t i = 0; i < s.size(); ++i) {
                // A '%' without two hex digits after it is copied as it stands: "50%" stays "50%".
                if (s[i] == '+')
                    r += ' ';
                else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                         isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                    r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else
                    r += s[i];
            }
            return r;
        };
        if (eq != std::string::npos)
            out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

DirectoryPeer::DirectoryPeer(bool https) : m_http(https)
{
    // Serve tells the routes apart by req.path, so a new route also needs a branch there;
    // otherwise it is answered as a person list.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    m_http.Server().Post("/auth/login", handler);
    m_http.Server().Post("/contacts/getContactsTree.do", handler);
    m_http.Server().Post("/contacts/getContacts.do", handler);
    // A directory server keeps a client's connection for many requests and
    // sends an answer's head and body without waiting for the client's
    // delayed acknowledgement in between.
    m_http.Server().set_keep_alive_max_count(1000);
    m_http.Server().set_tcp_nodelay(true);
}

DirectoryPeer::~DirectoryPeer()
{
    Stop();
}

bool DirectoryPeer::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Cleared before serving begins, so a Delay fault does not end at once because of an
        // earlier Stop.
        m_bStopping = false;
    }
    return m_http.Start(std::chrono::seconds(600));
}
void DirectoryPeer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStopping = true;
    }
    // Wakes handlers sleeping in a Delay fault first; otherwise stopping the server would have to
    // wait for their delays to run out.
    m_stopped.notify_all();
    m_http.Stop();
}

void DirectoryPeer::AddUser(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_users[user] = password;
}

// Builds the tree level by level, then adds persons department by department. With levels 3 and
// fanOut 2 there are 2 + 4 + 8 = 14 ordinary departments plus the one node of type "2". Levels
// below 2 still give the top level.
void DirectoryPeer::Generate(const std::string& domain, int levels, int fanOut, int personsPerDepartment,
                             unsigned seed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Directory& d = m_directories[domain];
    // Replaces the whole domain, including persons added or departments renamed earlier.
    d = Directory();
    std::mt19937 random(seed);
    int nDept = 0, nPerson = 0;
    // Ids carry the last three digits of the seed: seed 1234 gives "d234-1". Seeds that differ by
    // a multiple of 1000 therefore share department ids.
    std::string prefix = std::to_string(seed % 1000);
    std::vector<std::string> level;
    // The top level, with one node of type "2" that the client skips.
    for (int i = 0; i < fanOut; ++i) {
        Department dep{"d" + prefix + "-" + std::to_string(++nDept), "", "部门" + std::to_string(nDept)};
        // The first department gets a text of 151 characters ending in an apostrophe.
        if (i == 0)
            dep.text = std::string(150, 'x') + "'";
        d.departments.push_back(dep);
        level.push_back(dep.id);
    }
    // Its id is not put into level, so this node gets no child departments.
    d.departments.push_back({"t" + prefix, "", "非部门", "2"});
    for (int l = 1; l < levels; ++l) {
        std::vector<std::string> next;
        for (const std::string& parent : level)
            for (int i = 0; i < fanOut; ++i) {
                Department dep{"d" + prefix + "-" + std::to_string(++nDept), parent,
                               "部门" + std::to_string(nDept) + (i == 1 ? " <R&D>" : "")};
                d.departments.push_back(dep);
                next.push_back(dep.id);
            }
        // After the loop, level holds the ids of the deepest level, which the choice of the empty
        // department below depends on.
        level = next;
    }
    bool emptyLeft = true;
    for (const Department& dep : d.departments) {
        if (dep.type != "1")
            continue;
        // Picks the last department of the deepest level. With levels 2 and fanOut 2, number 6
        // stays empty and the other five get persons. A single-level tree has no parent ids, so
        // there no department is left out.
        if (emptyLeft && dep.parentId.size() && level.size() > 1 && dep.id == level.back()) {
            emptyLeft = false; // one department without persons
            continue;
        }
        for (int i = 0; i < personsPerDepartment; ++i) {
            Person p;
            ++nPerson;
            // Persons 7, 14 and so on get an all-digit id, which Persons sends as a JSON number.
            // With seed 5, person 7 becomes 100000 * 6 + 7 = 600007.
            p.numericId = nPerson % 7 == 0;
            p.id = p.numericId ? std::to_string(100000 * (seed % 97 + 1) + nPerson)
                               : "p" + prefix + "-" + std::to_string(nPerson);
            p.departmentId = dep.id;
            p.name = std::string(kSurnames[random() % 10]) + kGiven[random() % 10] + std::to_string(nPerson);
            p.email = "user" + std::to_string(nPerson) + "@" + domain;
            // The flags decide what is sent, while the strings stay filled in: person 11 has no
            // email in the answer, person 13 no name.
            p.hasEmail = nPerson % 11 != 0;
            p.hasName = nPerson % 13 != 0;
            d.persons.push_back(p);
        }
    }
}

void DirectoryPeer::AddPerson(const std::string& domain, const Person& p)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Indexing creates the domain if it is new. The department id is not checked, so a person with
    // an unknown one is listed only when a client asks for that id.
    m_directories[domain].persons.push_back(p);
}

void DirectoryPeer::RemovePerson(const std::string& domain, const std::string& id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto& v = m_directories[domain].persons;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->id == id) {
            // Erasing invalidates the iterator, so the loop has to end here; only the first match
            // goes.
            v.erase(it);
            return;
        }
}

void DirectoryPeer::RenameDepartment(const std::string& domain, const std::string& id,
                                     const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Department& d : m_directories[domain].departments)
        if (d.id == id)
            d.text = text;
}

// Gives departments first, then persons, in stored order. Nodes of other types and persons without
// a name are left out, and a missing email becomes an empty string. The third column is "1" for a
// department and "-1" for a person.
std::vector<DirectoryPeer::Row> DirectoryPeer::ExpectedRows(const std::string& domain)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Row> rows;
    const Directory& d = m_directories[domain];
    for (const Department& dep : d.departments)
        if (dep.type == "1")
            rows.push_back({dep.id, dep.parentId, "1", "", dep.text});
    for (const Person& p : d.persons)
        if (p.hasName)
            rows.push_back({p.id, p.departmentId, "-1", p.hasEmail ? p.email : "", p.name});
    return rows;
}

size_t DirectoryPeer::PersonCount(const std::string& domain)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts persons without a name too, so this can exceed the person rows of ExpectedRows.
    return m_directories[domain].persons.size();
}

size_t DirectoryPeer::DepartmentCount(const std::string& domain)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Includes the node of type "2": one level with fanOut 3 counts 4.
    return m_directories[domain].departments.size();
}

void DirectoryPeer::ScriptFault(const std::string& path, Fault fault, int times, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Faults queue up in the order they are scripted; an empty path matches any request.
    m_faults.push_back({path, fault, times, delayMs});
}

void DirectoryPeer::ScriptAnswer(const std::string& path, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Holds one answer per path: scripting again before it is served replaces it.
    m_answers[path] = text;
}

std::vector<DirectoryPeer::LoggedRequest> DirectoryPeer::Log()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

void DirectoryPeer::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_log.clear();
}

// Takes the first queued fault that fits the path and uses up one of its times. With times 2 it
// serves two requests and is then erased; zero or less still serves one. The copy is made before
// the erase, which ends the entry's life.
bool DirectoryPeer::TakeFault(const std::string& path, Scripted& out)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->path.empty() && it->path != path)
            continue;
        out = *it;
        if (--it->times <= 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

// Tries the session cookie first and falls back to Basic credentials. The domain is set only on
// success, and it selects the directory the client may read.
bool DirectoryPeer::Authorised(const httplib::Request& req, std::string& domain)
{
    std::string cookie = req.get_header_value("Cookie");
    size_t c = cookie.find("curdname=@");
    size_t s = cookie.find("SESSION=");
    if (c != std::string::npos && s != std::string::npos) {
        // The 10 is the length of "curdname=@": for "curdname=@a.com; ..." the ';' is at 15,
        // leaving 5 characters, "a.com". Without a ';' the length becomes huge and substr stops at
        // the end of the header.
        std::string cur = cookie.substr(c + 10, cookie.find(';', c) - c - 10);
        std::string session =
            cookie.substr(s + 8, cookie.find(';', s) == std::string::npos ? std::string::npos
                                                                          : cookie.find(';', s) - s - 8);
        auto it = m_sessions.find(session);
        // The session must belong to a user of the named domain, so a valid session cannot be used
        // to read another domain.
        if (it != m_sessions.end() && DomainOf(it->second) == cur) {
            domain = cur;
            return true;
        }
    }
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Basic ", 0) == 0) {
        std::string in = auth.substr(6);
        std::string out(in.size(), '\0');
        int n =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
        if (n > 0) {
            out.resize(static_cast<size_t>(n));
            // EVP_DecodeBlock counts padding as zero bytes: "a:bc" comes back as 6 bytes, the last
            // two zero. Without this cut the password would not match.
            out = out.substr(0, out.find('\0'));
            size_t colon = out.find(':');
            auto user = m_users.find(out.substr(0, colon));
            // The colon test comes before the password is cut out, because npos + 1 would wrap to
            // 0 and compare the whole text.
            if (colon != std::string::npos && user != m_users.end() &&
                user->second == out.substr(colon + 1)) {
                domain = DomainOf(user->first);
                return true;
            }
        }
    }
    return false;
}

std::string DirectoryPeer::Login(const std::string& body, httplib::Response& res)
{
    auto form = DecodeForm(body);
    auto user = m_users.find(form["userName"]);
    // A field missing from the form reads as an empty string. A refused login answers status "0"
    // and sets no cookie.
    if (user == m_users.end() || user->second != form["password"] || form["clienttype"] != "pc")
        return "{\"status\":\"0\"}";
    // The counter keeps session names distinct even if the random part repeats. A further login
    // adds a session and leaves earlier ones valid.
    std::string session =
        "s" + std::to_string(++m_sessionCounter) + "x" + std::to_string(std::random_device()());
    m_sessions[session] = user->first;
    res.set_header("Set-Cookie", "SESSION=" + session + "; Path=/; HttpOnly");
    return "{\"status\":\"1\"}";
}

std::string DirectoryPeer::Tree(const std::string& domain, const std::string& body)
{
    const Directory& d = m_directories[domain];
    std::string parent;
    // The body "1" asks for the top level: parent stays empty and matches departments without a
    // parent. Other requests must name the same department in id and parentId, or they get an
    // empty list.
    if (body != "1") {
        auto form = DecodeForm(body);
        if (form["type"] != "1" || form["id"] != form["parentId"])
            return "[]";
        parent = form["id"];
    }
    Json::Value nodes(Json::arrayValue);
    for (const Department& dep : d.departments)
        if (dep.parentId == parent) {
            Json::Value n;
            n["id"] = dep.id;
            n["text"] = dep.text;
            n["attributes"]["type"] = dep.type;
            nodes.append(n);
        }
    return Compact(nodes);
}

std::string DirectoryPeer::Persons(const std::string& domain, const std::string& body, bool arrayForText)
{
    auto form = DecodeForm(body);
    // Only a request for the first page with 65535 rows is answered, and the matching persons then
    // come in one piece.
    if (form["flag"] != "1" || form["page"] != "1" || form["rows"] != "65535")
        return "{\"status\":\"0\"}";
    Json::Value rows(Json::arrayValue);
    for (const Person& p : m_directories[domain].persons)
        if (p.departmentId == form["groupId"]) {
            Json::Value r;
            if (p.numericId)
                r["id"] = static_cast<Json::Int64>(std::stoll(p.id));
            else
                r["id"] = p.id;
            // A missing name or email is left out as a key, not sent as null or an empty string.
            if (p.hasName)
                r["name"] = p.name;
            if (p.hasEmail)
                r["email"] = p.email;
            rows.append(r);
        }
    // Puts an empty array where the last row's name text would be. The empty check matters, since
    // size() - 1 would wrap around on no rows.
    if (arrayForText && !rows.empty())
        rows[rows.size() - 1]["name"] = Json::Value(Json::arrayValue);
    Json::Value root;
    root["status"] = "1";
    root["data"]["rows"] = rows;
    root["data"]["total"] = rows.size();
    return Compact(root);
}

void DirectoryPeer::Serve(const httplib::Request& req, httplib::Response& res)
{
    Scripted fault{};
    bool faulted = false;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Logged before any check, so refused and faulted requests show up in the log too.
        m_log.push_back(
            {req.path, req.body, req.get_header_value("Cookie"), req.get_header_value("Authorization")});
        // The fault is taken before scripted answers are looked up, so a request served by a
        // scripted answer still uses up one of its times.
        faulted = TakeFault(req.path, fault);
        auto scripted = m_answers.find(req.path);
        if (scripted != m_answers.end()) {
            // A scripted answer is served once and skips the credential check.
            answer = scripted->second;
            m_answers.erase(scripted);
            res.set_content(answer, "application/json;charset=UTF-8");
            return;
        }
    }
    // Taken only after the guard above is released, since locking m_lock twice in one thread would
    // deadlock.
    std::unique_lock<std::mutex> lock(m_lock);
    // Waiting releases m_lock, so other requests go on meanwhile. After the delay, or an early
    // Stop, the request is answered normally.
    if (faulted && fault.fault == Fault::Delay)
        m_stopped.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [&] { return m_bStopping; });
    // This fault and NotJson come before the credential check, so they reach clients that are not
    // logged in.
    if (faulted && fault.fault == Fault::Refuse502) {
        res.status = 502;
        res.set_content("bad gateway", "text/plain");
        return;
    }
    if (faulted && fault.fault == Fault::NotJson) {
        res.set_content("<html>not json</html>", "text/html");
        return;
    }
    if (req.path == "/auth/login") {
        answer = Login(req.body, res);
    } else {
        std::string domain;
        if (!Authorised(req, domain)) {
            res.status = 401;
            res.set_content("{\"status\":\"0\"}", "application/json");
            return;
        }
        // StatusZero and ArrayForText change only answers to authorised requests; at login they
        // have no effect.
        if (faulted && fault.fault == Fault::StatusZero)
            answer = "{\"status\":\"0\",\"data\":{\"rows\":[]}}";
        else if (req.path == "/contacts/getContactsTree.do")
            answer = Tree(domain, req.body);
        else
            answer = Persons(domain, req.body, faulted && fault.fault == Fault::ArrayForText);
    }
    res.set_content(answer, "application/json;charset=UTF-8");
}
