// Test peer of the organisation-directory service: sign-in, directory
// levels and the persons of a department, over HTTPS (or HTTP), with a
// generated directory per mail domain, scripted faults and a request log.
#pragma once

#include "peers/common/HttpPeer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <ostream>
#include <tuple>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class DirectoryPeer
{
public:
    struct Department
    {
        std::string id, parentId, text;
        std::string type = "1";
    };
    struct Person
    {
        std::string id, departmentId, name, email;
        bool hasName = true, hasEmail = true, numericId = false;
    };
    struct Directory
    {
        std::vector<Department> departments; // in serving order
        std::vector<Person> persons;
    };
    // One expected row of the client's cache: id, parentID, personuid,
    // email, text (what a faithful download stores).
    struct Row
    {
        std::string id, parentId, personUid, email, text;
        bool operator<(const Row& o) const
        {
            return std::tie(id, parentId, personUid, email, text) <
                   std::tie(o.id, o.parentId, o.personUid, o.email, o.text);
        }
        bool operator==(const Row& o) const { return !(*this < o) && !(o < *this); }
        friend std::ostream& operator<<(std::ostream& out, const Row& r)
        {
            return out << "[" << r.id << "|" << r.parentId << "|" << r.personUid << "|" << r.email << "|"
                       << r.text << "]";
        }
    };
    struct LoggedRequest
    {
        std::string path, body, cookie, authorization;
    };
    enum class Fault
    {
        Refuse502,
        Delay,
        StatusZero,
        NotJson,
        ArrayForText
    };

    explicit DirectoryPeer(bool https = true);
    ~DirectoryPeer();

    // Levels below the top, departments per department, persons per
    // department; the first department of every level holds the odd cases.
    void Generate(const std::string& domain, int levels, int fanOut, int personsPerDepartment, unsigned seed);
    void AddUser(const std::string& user, const std::string& password);

    bool Start();
    void Stop();
    std::string BaseUrl() const { return m_http.BaseUrl(); }
    const peers::HttpPeer& Http() const { return m_http; }

    // Changes between refreshes.
    void AddPerson(const std::string& domain, const Person& p);
    void RemovePerson(const std::string& domain, const std::string& id);
    void RenameDepartment(const std::string& domain, const std::string& id, const std::string& text);

    std::vector<Row> ExpectedRows(const std::string& domain);
    size_t PersonCount(const std::string& domain);
    size_t DepartmentCount(const std::string& domain);

    // The next `times` requests of path (all paths when empty) get the fault.
    void ScriptFault(const std::string& path, Fault fault, int times = 1, int delayMs = 0);
    // Replaces the answer of the next request of path with text.
    void ScriptAnswer(const std::string& path, const std::string& text);
    std::vector<LoggedRequest> Log();
    void ClearLog();

private:
    struct Scripted
    {
        std::string path;
        Fault fault;
        int times;
        int delayMs;
    };
    void Serve(const httplib::Request& req, httplib::Response& res);
    bool Authorised(const httplib::Request& req, std::string& domain);
    std::string Login(const std::string& body, httplib::Response& res);
    std::string Tree(const std::string& domain, const std::string& body);
    std::string Persons(const std::string& domain, const std::string& body, bool arrayForText);
    bool TakeFault(const std::string& path, Scripted& out);

    peers::HttpPeer m_http;
    std::mutex m_lock;
    // Delayed answers end early when the peer stops.
    std::condition_variable m_stopped;
    bool m_bStopping = false;
    std::map<std::string, Directory> m_directories;
    std::map<std::string, std::string> m_users;    // user -> password
    std::map<std::string, std::string> m_sessions; // session -> user
    std::vector<Scripted> m_faults;
    std::map<std::string, std::string> m_answers;
    std::vector<LoggedRequest> m_log;
    unsigned m_sessionCounter = 0;
};

// Decodes a form body: "+" is a blank, "%XX" a byte.
std::map<std::string, std::string> DecodeForm(const std::string& body);
