// Test peer of the cloud-disk web service: sign-in with a session cookie,
// share links and folder listings, scripted answers per path, and a log of
// every request with its decoded form; and the transfer station on a store
// folder that a peer started again on the same folder continues:
//   blobs/<md5>              one file per distinct content (32 hex)
//   uploads/<fileId>/<index> the chunks of an unfinished upload
//   meta.sqlite              accounts, departments, nodes, versions, shares
//                            and links, upload sessions, history, sessions
// Transfer routes (the wire format of platform/grellin/Grellin.h):
//   /file/uploadTouch   form fileName, parentId, fileSize, fileMd5, sliceMd5,
//                       chunkSize, chunkCount, fileTime, inheritSecurity,
//                       fileId -> {"fileId", "exist", "received"}; "4001"
//                       a name with "/" or a control character, ".", "..",
//                       over 255 bytes, or MD5s that are not lower-case hex
//   /file/uploadChunk   ?fileId&index&md5, raw body -> {"received",
//                       "complete"}; "4002" a bad chunk, "4003" a bad file
//   /cnode/rangeDownload form fileId, version (-1 the current one), rid,
//                       shareCode, md5 and
//                       "Range: bytes=<n>-" -> 206 with Content-Range,
//                       X-File-Md5, X-File-Size; 416 beyond the end; 412
//                       ("4120") when md5 no longer matches
// Only for the benchmark's baselines: POST /_peer/sink discards its body,
// GET /_peer/blob?fileId= sends a file's content whole, without ranges,
// GET /_peer/downloaded the bytes /cnode/rangeDownload has sent so far.
// Sessions are "SESSION=<random>" cookies; a transfer without one is refused
// with status "0", timeout "-1" and code "2003" ("2000" without a cookie).
#pragma once

#include "peers/common/HttpPeer.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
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
        std::string range;
        std::string account; // of the session, when valid
        std::string session; // the SESSION value sent
        bool basic = false;  // Basic credentials were present
    };

    // Faults of the transfer station and of listings, each for the next
    // `times` answers.
    enum class Fault
    {
        CutDownloadAfter,    // close the download after `value` bytes
        HoldDownloadAfter,   // send `value` bytes of the download, then nothing
                             // more until the peer stops (or ReleaseDelays)
        CutChunkAfter,       // close the chunk upload after `value` bytes read
        OtherStart,          // a Content-Range starting `value` bytes later
        WholeInsteadOfRange, // 200 with the whole file instead of 206
        OtherTotal,          // another total size
        LongerBody,          // `value` bytes more than announced
        WrongMd5,            // another X-File-Md5
        ChunkRefused,        // code "4002" for a chunk
        CompleteEarly,       // "complete" "1" on a chunk that is not the last
        HostileNames,        // listings start with entries named "../x", "/x",
                             // with control characters and of 4,000 characters
    };

    // store: the store folder (a fresh one when empty).
    explicit CloudPeer(bool https = false, const std::string& store = std::string());
    bool Start(std::chrono::seconds lifetime = std::chrono::seconds(300));
    void Stop();
    std::string BaseUrl() const { return m_http.BaseUrl(); }

    void AddUser(const std::string& name, const std::string& password);
    // Nodes listed for a folder id (each a node object).
    void SetChildren(const std::string& folderId, const Json::Value& nodes);
    // What a made link's text starts with, before its code ("/s/" unless set).
    void SetLinkBase(const std::string& base);
    // The next `times` requests on path get this answer instead; status
    // kNoAnswer closes the connection without one. A transfer route reads a
    // chunk's body first.
    static constexpr int kNoAnswer = 0;
    void Script(const std::string& path, int status, const std::string& body, int times = 1);
    // The next `times` requests on path are answered after this delay.
    void ScriptDelay(const std::string& path, std::chrono::milliseconds delay, int times = 1);

    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string& path) const;
    void ClearLog();
    // The cookie value of the last successful sign-in.
    std::string LastSession() const;

    static std::string FormDecode(const std::string& text);

    void ScriptFault(Fault fault, uint64_t value = 0, int times = 1);
    // Sessions end after this idle time (default 30 minutes).
    void SetSessionIdle(std::chrono::milliseconds idle);
    // Ends the account's sessions now.
    void EndSessions(const std::string& account);
    // The next answer to each of the account's sessions carries a new one.
    void RotateSessions(const std::string& account);
    const std::string& Store() const { return m_store; }
    const peers::HttpPeer& Http() const { return m_http; }
    // The content of a file node (empty when unknown) and its name.
    std::string FileContent(const std::string& fileId) const;
    std::string FileName(const std::string& fileId) const;
    // The file node named name under parent, or "".
    std::string FindFile(const std::string& parentId, const std::string& name) const;

    // Web-API routes of the cloud-disk library (CloudPeerWebApi.cpp).
    static const std::vector<std::string>& WebApiPaths();
    // Departments of the organisation tree: id, name, member user names,
    // and the department it belongs to (none: the top level).
    void AddDepartment(const std::string& id, const std::string& name, const std::vector<std::string>& members,
                       const std::string& parent = std::string());
    // Makes a folder node; its id.
    std::string AddFolder(const std::string& parentId, const std::string& name);
    // Makes a file node of size bytes (without content) with that many
    // versions; its id.
    std::string AddFile(const std::string& parentId, const std::string& name, uint64_t size, int versions);
    // Gives a file node this content (and its size).
    void SetFileContent(const std::string& fileId, const std::string& content);
    // Gives an earlier version of a file node its own content: a download
    // naming that version sends it, and the version list its size. Not kept
    // in the store.
    void SetVersionContent(const std::string& fileId, int version, const std::string& content);
    // The node named name under parent (file or folder), or "".
    std::string FindNode(const std::string& parentId, const std::string& name) const;
    std::string NodeParent(const std::string& id) const;
    // The date the service lists for the node (milliseconds), 0 for none.
    int64_t NodeDate(const std::string& id) const;
    std::string NodeRemark(const std::string& id) const;
    // The next `times` requests on path wait ms before they are answered
    // (ReleaseDelays ends the waits at once).
    void Delay(const std::string& path, std::chrono::milliseconds ms, int times = 1);
    void ReleaseDelays();
    // Requests waiting in a delay now.
    int Delayed() const;
    // Share links made by /cnode/share ("expire" in days, 0 never; acls a
    // comma list, none: "open"). Closed or expired links list nothing and
    // download nothing; without a session a link with "download" reaches
    // the files of its nodes.
    void CloseShare(const std::string& code);
    void ExpireShare(const std::string& code);
    // Sign-ins then accept only the plain password.
    void RefuseEncodedPasswords(bool refuse);
    // Whether a sign-in's password field matches the stored password.
    bool PasswordOkForTesting(const std::string& stored, const std::string& sent) const
    {
        return PasswordOk(stored, sent);
    }

private:
    struct WebApi;
    static std::shared_ptr<WebApi> MakeWebApi();
    std::shared_ptr<WebApi> m_api = MakeWebApi();
    bool PasswordOk(const std::string& stored, const std::string& sent) const;
    void WebApiAnswer(const std::string& path, Request& r, Json::Value& answer, httplib::Response& res);
    void WebApiDecorate(const std::string& folderId, const Request& r, Json::Value& list);
    void WebApiEvent(const Request& r, const std::string& id, const std::string& event);
    void WebApiDelay(const std::string& path);
    // Waits until the peer stops or ReleaseDelays.
    void HoldUntilReleased();
    void WebApiRecordLink(const std::string& code, const std::string& nodeIds, const std::string& acls,
                          const std::string& expire, const std::string& owner = std::string());
    // The link is neither closed nor expired and its acls hold right.
    bool WebApiLinkOpen(const std::string& code, const std::string& right) const;
    // The node is one of the link's or lies below one of its folders.
    bool WebApiLinkReaches(const std::string& code, const std::string& id) const;
    // A share link's code as folder id lists its nodes without a session.
    bool WebApiLinkListing(const std::string& code, Json::Value& answer);
    struct Scripted
    {
        int status; // -1: the normal answer, after the delay
        std::string body;
        int times;
        std::chrono::milliseconds delay{0};
    };
    // Takes the path's next scripted answer; true when res holds it.
    bool ScriptedAnswer(const std::string& path, httplib::Response& res);
    void Serve(const std::string& path, const httplib::Request& req, httplib::Response& res);
    void Answer(const std::string& path, Request& r, httplib::Response& res);
    // Checks and refreshes the request's session (its account into r).
    bool SessionOk(Request& r, Json::Value& refusal, httplib::Response& res);
    bool BasicOk(Request& r);
    void Touch(const Request& r, Json::Value& answer);
    Json::Value Listing(const std::string& folderId, const Request& r);
    void Chunk(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void Download(const httplib::Request& req, httplib::Response& res, Request& r);
    bool TakeFault(Fault fault, uint64_t& value);
    void Load();
    void Save();
    std::string Blob(const std::string& md5) const { return m_store + "/blobs/" + md5; }
    // Stores content as a blob (staged under tag); its MD5.
    std::string PutBlob(const std::string& tag, const std::string& content);
    struct Node
    {
        std::string name, parent, md5;
        uint64_t size = 0;
        // When it was made or last had new content, in milliseconds since
        // the epoch; the service lists it as both dates, and a rename or a
        // move keeps it.
        int64_t date = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    };
    struct Upload
    {
        std::string name, parent, md5, slice;
        uint64_t size = 0;
        uint32_t chunks = 0;
    };
    struct Scripted2
    {
        Fault fault;
        uint64_t value;
        int times;
    };
    std::string m_store;
    std::map<std::string, Node> m_nodes;
    // Earlier versions with content of their own, by node and version.
    std::map<std::string, std::map<int, Node>> m_versions;
    std::map<std::string, Upload> m_uploads;
    std::deque<Scripted2> m_faults;
    int m_nextNode = 1;
    std::atomic<uint64_t> m_downloaded{0};

    peers::HttpPeer m_http;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_users;
    std::map<std::string, Json::Value> m_children;
    std::map<std::string, std::string> m_childrenText;
    std::map<std::string, std::deque<Scripted>> m_script;
    struct Session
    {
        std::string account;
        std::chrono::steady_clock::time_point used;
        bool rotate = false;
    };
    std::map<std::string, Session> m_sessions;
    std::chrono::milliseconds m_idle = std::chrono::minutes(30);
    std::string m_lastSession;
    std::vector<Request> m_log;
    int m_nextShare = 1;
    std::string m_linkBase = "/s/";
};
