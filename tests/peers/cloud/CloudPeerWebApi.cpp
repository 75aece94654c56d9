// The web-API routes of the cloud-disk library on the peer's store: folders,
// rights, versions, rename, copy and move, the recycle bin, remarks,
// properties, shares to colleagues, the organisation tree and the history.
#include "peers/cloud/CloudPeer.h"
#include "peers/cloud/CloudPeerState.h"

#include "common/HolliskEncrypt.h"

#include <json/writer.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

// Answers the web-API requests from the peer's in-memory nodes, extras, shares, links and events,
// and can hold requests back on demand. WebApiAnswer picks a branch by path, edits that state and
// fills the JSON answer; WebApiDecorate and WebApiLinkListing shape the listings. The node state
// belongs to m_lock, which the setters and node getters take themselves. PasswordOk and the WebApi
// helpers other than WebApiDelay take no lock, so their caller has to hold it. Waiting requests
// use the separate lock in PeerDelays.
void CloudPeer::Delay(const std::string& path, std::chrono::milliseconds ms, int times)
{
    PeerDelays& d = m_api->delays;
    std::lock_guard<std::mutex> hold(d.lock);
    d.next[path] = {ms, times};
}

// Drops the delays not yet used and ends the waits in progress, both those of WebApiDelay and
// those of HoldUntilReleased.
void CloudPeer::ReleaseDelays()
{
    PeerDelays& d = m_api->delays;
    std::lock_guard<std::mutex> hold(d.lock);
    d.next.clear();
    // A counter and not a flag: each waiter compares it with the value it saw on starting, so a
    // release ends the present waits but not a later one.
    ++d.released;
    d.changed.notify_all();
}

// The number of requests held at this moment, so a test can poll until its request has really
// arrived.
int CloudPeer::Delayed() const
{
    PeerDelays& d = m_api->delays;
    std::lock_guard<std::mutex> hold(d.lock);
    return d.waiting;
}

// Uses up one of the path's delays and waits it out; a path without one returns at once.
void CloudPeer::WebApiDelay(const std::string& path)
{
    PeerDelays& d = m_api->delays;
    std::unique_lock<std::mutex> hold(d.lock);
    auto it = d.next.find(path);
    if (it == d.next.end())
        return;
    auto ms = it->second.first;
    // With times 2, the first request leaves 1, the second reaches 0 and erases the entry, and the
    // third is not held. The duration was copied before this because erasing invalidates the
    // iterator.
    if (--it->second.second <= 0)
        d.next.erase(it);
    unsigned released = d.released;
    ++d.waiting;
    // The wait gives up the lock while it sleeps, which lets ReleaseDelays and Delayed in. The
    // predicate keeps a spurious wakeup from ending it early.
    d.changed.wait_for(hold, ms, [&] { return d.released != released; });
    --d.waiting;
}

// Like WebApiDelay but without a time limit: only ReleaseDelays ends it.
void CloudPeer::HoldUntilReleased()
{
    PeerDelays& d = m_api->delays;
    std::unique_lock<std::mutex> hold(d.lock);
    unsigned released = d.released;
    ++d.waiting;
    d.changed.wait(hold, [&] { return d.released != released; });
    --d.waiting;
}

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The frame of most answers: status "1" is success with an empty code, and any other status gets
// code "4000", which a caller may replace.
Json::Value Envelope(const std::string& status, const std::string& message)
{
    Json::Value v(Json::objectValue);
    v["status"] = status;
    v["message"] = message;
    v["timeout"] = "";
    v["code"] = status == "1" ? "" : "4000";
    return v;
}

std::vector<std::string> Ids(const std::string& list)
{
    std::vector<std::string> ids;
    size_t start = 0;
    // A start equal to the size is allowed: after a trailing comma the last piece is empty, is
    // dropped, and the loop breaks. "a,,b," gives "a" and "b".
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string id = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!id.empty())
            ids.push_back(id);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return ids;
}

// Names a folder or file may not have.
bool InvalidName(const std::string& name)
{
    // The limit counts bytes, not characters. Two dots in a row are refused anywhere, so "a..b"
    // fails as well as "..".
    return name.empty() || name.size() > 255 || name.find_first_of("\\/:*?\"<>|") != std::string::npos ||
           name.find("..") != std::string::npos || name.find_first_of("\r\n\t") != std::string::npos;
}

// The client's free-name rule: text before the first ".", "(n)", the rest.
std::string NumberedName(const std::string& name, int n)
{
    // "a.tar.gz" with 1 gives "a(1).tar.gz", and "notes" gives "notes(1)".
    size_t dot = name.find('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + "(" + std::to_string(n) + ")" + rest;
}

// Maps a root's id to the rights below it. Its keys also serve as the list of known roots:
// WebApiDecorate stops climbing at them, and restoring accepts them as parents though they need
// not be nodes.
const std::map<std::string, std::vector<std::string>>& RightsTable()
{
    static const std::map<std::string, std::vector<std::string>> table = {
        {"f-mybox",
         {"open", "download", "remove", "rename", "moveto", "copyto", "property", "send", "share", "upload"}},
        {"f-enterprisefolder",
         {"open", "download", "remove", "rename", "moveto", "copyto", "property", "send", "share", "upload"}},
        {"f-recycle", {"restore", "shiftdelete"}},
        {"f-recycle-enterprise", {"restore", "shiftdelete"}},
        {"f-transferstation", {"download", "share", "property", "shiftdelete"}},
        {"f-myshare", {"open", "download", "viewlink", "cancleshare"}},
    };
    return table;
}

// Line breaks are ignored; what remains must be non-empty and a multiple of four characters long.
bool DecodeBase64(const std::string& text, std::string& out)
{
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r')
            clean += c;
    if (clean.empty() || clean.size() % 4)
        return false;
    out.assign(clean.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here. "TWE="
    // decodes to 3 bytes, has one "=", and leaves the 2 bytes "Ma".
    size_t pad =
        clean.size() >= 2 && clean[clean.size() - 1] == '=' ? (clean[clean.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

// Two digits make one byte, so "0aff" gives 2 bytes; an odd last digit is ignored.
std::string HexBytes(const char* hex)
{
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return out;
}

} // namespace

// The structure is complete here, and the shared_ptr remembers how to destroy it, so code that
// only holds the pointer need not see the definition.
std::shared_ptr<CloudPeer::WebApi> CloudPeer::MakeWebApi()
{
    return std::make_shared<WebApi>();
}

// Keep this list in step with WebApiAnswer: a listed path that has no branch there would get a
// bare success answer.
const std::vector<std::string>& CloudPeer::WebApiPaths()
{
    static const std::vector<std::string> paths = {
        "/folder/createFolder",
        "/folder/isFolderExsit",
        "/auth/getBtn",
        "/file/getFileVersion",
        "/cnode/rename",
        "/cnode/moveCNode",
        "/cnode/copyCNode",
        "/cnode/moveCNodeOverWrite",
        "/cnode/copyCNodeOverWrite",
        "/cnode/delCNode",
        "/cnode/restoreCNode",
        "/cnode/addRemark",
        "/cnode/removeShare",
        "/cnode/getProperty",
        "/cnode/shareToColleague",
        "/cnode/getTheOrgTree",
        "/cnode/getHistory",
    };
    return paths;
}

// Accepts the password as it stands, or "$CE" followed by the base64 of its AES-128-CBC encryption
// with the fixed suffix appended.
bool CloudPeer::PasswordOk(const std::string& stored, const std::string& sent) const
{
    if (sent == stored)
        return true;
    std::string cipher;
    // The prefix is tested before substr cuts it off. refuseEncoded turns off only the encoded
    // form; a plain match has already returned.
    if (m_api->refuseEncoded || sent.rfind("$CE", 0) != 0 || !DecodeBase64(sent.substr(3), cipher))
        return false;
    std::string key = HexBytes(kCloudLoginKeyDefault), iv = HexBytes(kCloudLoginIvDefault);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP_DecryptUpdate may need room for one block more than its input, hence the extra 16 bytes.
    std::string plain(cipher.size() + 16, '\0');
    int n = 0, last = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    // The length is the sum of both steps, since the last block is held back for the final one. A
    // 16-byte cipher holding 10 bytes of text gives n = 0 and last = 10.
    plain.resize(static_cast<size_t>(n + last));
    return plain == stored + kCloudLoginSuffixDefault;
}

// The setting lives only in memory; Save does not write it.
void CloudPeer::RefuseEncodedPasswords(bool refuse)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_api->refuseEncoded = refuse;
}

// A department with the same id is replaced and moves to the end of the order, which is the order
// the organisation tree lists.
void CloudPeer::AddDepartment(const std::string& id, const std::string& name,
                              const std::vector<std::string>& members, const std::string& parent)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto& departments = m_api->departments;
    departments.erase(std::remove_if(departments.begin(), departments.end(),
                                     [&](const WebApi::Department& d) { return d.id == id; }),
                      departments.end());
    departments.push_back({id, name, members, parent});
    Save();
}

// Neither the parent nor a clash of names is checked, unlike in the createFolder route. The "f-"
// prefix matters, because restoring uses it to recognise a folder id. Nothing is saved here; the
// folder reaches the store with the next Save.
std::string CloudPeer::AddFolder(const std::string& parentId, const std::string& name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::string id = "f-" + std::to_string(m_nextNode++);
    m_nodes[id] = Node{name, parentId, "", 0};
    m_api->extra[id].folder = true;
    return id;
}

// Creates a record only: the size is as given, the md5 is empty and no content is stored. The
// number comes from the same counter as folder ids.
std::string CloudPeer::AddFile(const std::string& parentId, const std::string& name, uint64_t size,
                               int versions)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::string id = "d-" + std::to_string(m_nextNode++);
    m_nodes[id] = Node{name, parentId, "", size};
    m_api->extra[id].fileVersion = versions;
    return id;
}

std::string CloudPeer::FindNode(const std::string& parentId, const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [id, node] : m_nodes)
        if (node.parent == parentId && node.name == name)
            return id;
    return std::string();
}

// An unknown id gives "-", which keeps it apart from a node whose parent is empty.
std::string CloudPeer::NodeParent(const std::string& id) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? std::string("-") : it->second.parent;
}

int64_t CloudPeer::NodeDate(const std::string& id) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? 0 : it->second.date;
}

std::string CloudPeer::NodeRemark(const std::string& id) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Tested first because at() throws on a missing entry. An unknown id and a node without a
    // remark both give an empty string.
    if (!m_api->extra.count(id))
        return std::string();
    return m_api->extra.at(id).remark;
}

// Takes the node's name at the time of the call, so it must run before the node is erased and, for
// a rename, after the new name is set. Events are appended, so the newest is last.
void CloudPeer::WebApiEvent(const Request& r, const std::string& id, const std::string& event)
{
    auto it = m_nodes.find(id);
    m_api->events.push_back(
        {id, it == m_nodes.end() ? std::string() : it->second.name, event, r.account, NowMs()});
}

// Recording a code again replaces its earlier link, including its closed state.
void CloudPeer::WebApiRecordLink(const std::string& code, const std::string& nodeIds, const std::string& acls,
                                 const std::string& expire, const std::string& owner)
{
    WebApi::Link link;
    link.owner = owner;
    link.nodes = Ids(nodeIds);
    for (const std::string& acl : Ids(acls))
        link.acls.insert(acl);
    // Without acls a link only lists its nodes, as before acls were kept.
    if (link.acls.empty())
        link.acls.insert("open");
    // The term is in days: "7" ends 168 hours from now. Text that is not a number, zero or a
    // negative value leaves the link without an end.
    long days = std::strtol(expire.c_str(), nullptr, 10);
    if (days > 0)
        link.expires = std::chrono::system_clock::now() + std::chrono::hours(24 * days);
    m_api->links[code] = link;
}

// True only when the link exists, is not closed, grants this right and has not run out; the moment
// of expiry itself already counts as expired.
bool CloudPeer::WebApiLinkOpen(const std::string& code, const std::string& right) const
{
    auto it = m_api->links.find(code);
    if (it == m_api->links.end() || it->second.closed || !it->second.acls.count(right))
        return false;
    auto expires = it->second.expires;
    return expires == std::chrono::system_clock::time_point{} || std::chrono::system_clock::now() < expires;
}

bool CloudPeer::WebApiLinkReaches(const std::string& code, const std::string& id) const
{
    auto it = m_api->links.find(code);
    if (it == m_api->links.end())
        return false;
    // The link's own nodes and whatever lies below its folders.
    std::string at = id;
    // Climbs from the node through its parents. If the link names f-5 and d-9 lies in f-5, the
    // second step matches. The depth limit ends the walk even if parents form a circle, and an
    // unknown node ends it too.
    for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
        if (std::find(it->second.nodes.begin(), it->second.nodes.end(), at) != it->second.nodes.end())
            return true;
        auto node = m_nodes.find(at);
        at = node == m_nodes.end() ? std::string() : node->second.parent;
    }
    return false;
}

void CloudPeer::CloseShare(const std::string& code)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_api->links.find(code);
    if (it != m_api->links.end())
        it->second.closed = true;
    Save();
}

// Sets the end one second back, so WebApiLinkOpen refuses at once. The epoch would not do, as it
// means "never".
void CloudPeer::ExpireShare(const std::string& code)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_api->links.find(code);
    if (it != m_api->links.end())
        it->second.expires = std::chrono::system_clock::now() - std::chrono::seconds(1);
    Save();
}

// Returns false only for an unknown code. A closed or expired link returns true with a refusal in
// the answer, so callers must look at its status.
bool CloudPeer::WebApiLinkListing(const std::string& code, Json::Value& answer)
{
    if (!m_api->links.count(code))
        return false;
    // Either right is enough to see the list.
    if (!WebApiLinkOpen(code, "open") && !WebApiLinkOpen(code, "download")) {
        answer = Envelope("0", "share closed or expired");
        answer["code"] = "4100";
        return true;
    }
    Json::Value list(Json::arrayValue);
    for (const std::string& id : m_api->links[code].nodes) {
        auto it = m_nodes.find(id);
        // Nodes erased since the link was made are left out.
        if (it == m_nodes.end())
            continue;
        Json::Value node(Json::objectValue);
        node["id"] = id, node["name"] = it->second.name, node["rid"] = id;
        node["type"] = m_api->extra[id].folder ? "folder" : "file";
        node["size"] = Json::UInt64(it->second.size);
        list.append(node);
    }
    answer = Envelope("1", "");
    answer["data"] = list;
    return true;
}

// Works in steps: adds the extra fields to the nodes given, then each node's rights, and for
// "f-myshare" appends shared and linked nodes. The appended ones come after the rights step and so
// carry no "rh".
void CloudPeer::WebApiDecorate(const std::string& folderId, const Request& r, Json::Value& list)
{
    for (Json::Value& node : list) {
        const std::string id = node["id"].asString();
        auto it = m_api->extra.find(id);
        if (it == m_api->extra.end())
            continue;
        node["type"] = it->second.folder ? "folder" : "file";
        node["remark"] = it->second.remark;
        node["delDate"] = Json::Int64(it->second.delDate);
        node["recyleFlag"] = it->second.delDate ? 1 : 0;
        node["fileVersion"] = it->second.fileVersion;
    }
    // Each node's right names, as the service lists them: those of the root
    // it lies under; a folder one may upload into may also hold new folders.
    for (Json::Value& node : list) {
        std::string root = node["id"].asString();
        // Climbs to a known root: a file d-9 in f-5 under f-mybox gets the rights of f-mybox. The
        // count test keeps operator[] from creating nodes, and the limit ends a circle of parents.
        for (int up = 0; up < 256 && !RightsTable().count(root) && m_nodes.count(root); ++up)
            root = m_nodes[root].parent;
        auto rights = RightsTable().find(root);
        if (rights == RightsTable().end())
            continue;
        Json::Value words(Json::arrayValue);
        for (const std::string& w : rights->second)
            words.append(w);
        const auto& all = rights->second;
        if (node["type"].asString() == "folder" && std::find(all.begin(), all.end(), "upload") != all.end())
            words.append("createFolder");
        node["rh"] = words;
    }
    if (folderId != "f-myshare")
        return;
    for (const WebApi::Share& s : m_api->shares) {
        // Both sides see a share; iconTag marks the ones received.
        if (s.to != r.account && s.from != r.account)
            continue;
        auto it = m_nodes.find(s.node);
        if (it == m_nodes.end())
            continue;
        Json::Value node(Json::objectValue);
        node["id"] = s.node;
        node["name"] = it->second.name;
        node["type"] = m_api->extra[s.node].folder ? "folder" : "file";
        node["size"] = Json::UInt64(it->second.size);
        node["rid"] = s.node;
        node["iconTag"] = s.to == r.account ? "in_img" : "";
        list.append(node);
    }
    // The account's open links list their nodes too, once each.
    std::set<std::string> listed;
    // Starting from the ids already listed keeps a node that is both shared and linked from
    // appearing twice.
    for (const Json::Value& node : list)
        listed.insert(node["id"].asString());
    for (const auto& [code, link] : m_api->links) {
        if (link.owner.empty() || link.owner != r.account || !WebApiLinkOpen(code, "download"))
            continue;
        for (const std::string& id : link.nodes) {
            auto it = m_nodes.find(id);
            if (it == m_nodes.end() || !listed.insert(id).second)
                continue;
            Json::Value node(Json::objectValue);
            node["id"] = id;
            node["name"] = it->second.name;
            node["type"] = m_api->extra[id].folder ? "folder" : "file";
            node["size"] = Json::UInt64(it->second.size);
            node["rid"] = id;
            node["iconTag"] = "";
            list.append(node);
        }
    }
}

// Starts from a success answer that the branches add data to or replace. A refusal sets the answer
// and returns at once, so it skips the branch's Save.
void CloudPeer::WebApiAnswer(const std::string& path, Request& r, Json::Value& answer, httplib::Response&)
{
    WebApi& api = *m_api;
    // An absent form field reads the same as an empty one.
    auto field = [&](const char* key) {
        auto it = r.form.find(key);
        return it == r.form.end() ? std::string() : it->second;
    };
    // Gives the id of the node that already holds this name in the parent, or an empty string when
    // the name is free. The except id lets a node keep its own name.
    auto taken = [&](const std::string& parent, const std::string& name, const std::string& except) {
        for (const auto& [id, node] : m_nodes)
            if (id != except && node.parent == parent && node.name == name)
                return id;
        return std::string();
    };
    // Uses operator[], so the id must already be known to exist; getProperty relies on the check
    // of "param" below.
    auto nodeJson = [&](const std::string& id) {
        const Node& n = m_nodes[id];
        const WebApi::Extra& e = api.extra[id];
        Json::Value v(Json::objectValue);
        v["id"] = id;
        v["name"] = n.name;
        v["parentid"] = n.parent;
        v["type"] = e.folder ? "folder" : "file";
        v["logicSize"] = Json::UInt64(n.size);
        v["createDate"] = v["operatorDate"] = Json::Int64(n.date);
        v["remark"] = e.remark;
        v["fileVersion"] = e.fileVersion;
        v["recyleFlag"] = e.delDate ? 1 : 0;
        v["delDate"] = Json::Int64(e.delDate);
        v["rid"] = "";
        return v;
    };
    answer = Envelope("1", "");
    const std::vector<std::string> ids = Ids(field("param"));
    // Checks the ids before a branch changes anything, so one unknown id refuses the whole
    // request. History is exempt because a node deleted for good still has events.
    for (const std::string& id : ids)
        if (!m_nodes.count(id) && path != "/auth/getBtn" && path != "/cnode/getHistory") {
            answer = Envelope("0", "no such node");
            return;
        }
    if (path == "/folder/createFolder") {
        std::string name = field("name"), parent = field("pid");
        if (InvalidName(name) || !taken(parent, name, "").empty()) {
            answer = Envelope("0", "name refused");
            return;
        }
        std::string id = "f-" + std::to_string(m_nextNode++);
        m_nodes[id] = Node{name, parent, "", 0};
        api.extra[id].folder = true;
        api.extra[id].owner = r.account;
        Json::Value folder(Json::objectValue);
        folder["folderId"] = id, folder["folderName"] = name, folder["parentId"] = parent;
        folder["folderType"] = "folder", folder["creator"] = r.account, folder["createId"] = r.account;
        folder["createDate"] = Json::Int64(NowMs()), folder["operatorDate"] = Json::Int64(NowMs());
        folder["path"] = name;
        answer["data"] = folder;
        Save();
    } else if (path == "/folder/isFolderExsit") {
        std::string id = taken(field("folderid"), field("name"), "");
        // The result travels in the message: the folder's id, or "false" when the name is free or
        // belongs to a file.
        answer["message"] = !id.empty() && api.extra[id].folder ? id : "false";
        answer["data"] = "";
    } else if (path == "/auth/getBtn") {
        auto it = RightsTable().find(field("rootId"));
        Json::Value words(Json::arrayValue);
        // An unknown root gives an empty list, not an error.
        if (it != RightsTable().end())
            for (const std::string& w : it->second)
                words.append(w);
        answer["data"] = words;
    } else if (path == "/file/getFileVersion") {
        const std::string id = field("fileId");
        Json::Value list(Json::arrayValue);
        // Lists the versions downwards: a count of 3 on d-9 gives d-9-v3, d-9-v2 and d-9-v1. A
        // version that was kept shows its own size, the others the node's present size.
        if (m_nodes.count(id))
            for (int v = api.extra[id].fileVersion; v >= 1; --v) {
                Json::Value e(Json::objectValue);
                e["fileVersionId"] = id + "-v" + std::to_string(v), e["fileId"] = id;
                uint64_t size = m_nodes[id].size;
                if (auto kept = m_versions.find(id); kept != m_versions.end() && kept->second.count(v))
                    size = kept->second[v].size;
                e["version"] = v, e["operator"] = r.account, e["logicSize"] = Json::UInt64(size);
                list.append(e);
            }
        answer["data"] = list;
    } else if (path == "/cnode/rename") {
        for (const std::string& id : ids) {
            // The node itself is excepted, so renaming it to the name it already has succeeds.
            if (InvalidName(field("name")) || !taken(m_nodes[id].parent, field("name"), id).empty()) {
                answer = Envelope("0", "name refused");
                return;
            }
            m_nodes[id].name = field("name");
            WebApiEvent(r, id, "rename");
        }
        Save();
    } else if (path.rfind("/cnode/moveCNode", 0) == 0 || path.rfind("/cnode/copyCNode", 0) == 0) {
        // The prefix also matches the OverWrite forms, which the next line tells apart.
        bool copy = path.rfind("/cnode/copyCNode", 0) == 0;
        bool overwrite = path.find("OverWrite") != std::string::npos;
        const std::string target = field("targetId");
        for (const std::string& id : ids) {
            // Works on a copy, so that a copy request leaves the source node unchanged.
            Node node = m_nodes[id];
            std::string existing = taken(target, node.name, id);
            if (!existing.empty() && overwrite) {
                m_nodes.erase(existing);
            } else if (!existing.empty()) {
                int n = 1;
                // Counts up from the source name until one is free: with "a.txt" and "a(1).txt"
                // taken, the result is "a(2).txt".
                while (!taken(target, NumberedName(m_nodes[id].name, n), id).empty())
                    ++n;
                node.name = NumberedName(m_nodes[id].name, n);
            }
            node.parent = target;
            if (copy) {
                // A copy gets a new id of the same kind and its own extra entry, with the source's
                // remark, owner and version count. The event below is still recorded under the
                // source id.
                std::string fresh = (api.extra[id].folder ? "f-" : "d-") + std::to_string(m_nextNode++);
                m_nodes[fresh] = node;
                api.extra[fresh] = api.extra[id];
            } else {
                m_nodes[id] = node;
            }
            WebApiEvent(r, id, copy ? "copy" : "move");
        }
        Save();
    } else if (path == "/cnode/delCNode") {
        // Both flags are needed to erase a node; with either one missing it goes to the recycle
        // bin.
        bool forever = field("force") == "true" && field("cycle") == "true";
        for (const std::string& id : ids) {
            // Recorded first, while the node's name can still be looked up.
            WebApiEvent(r, id, "delete");
            if (forever) {
                m_nodes.erase(id);
                api.extra.erase(id);
                continue;
            }
            // The old parent has to be kept before it is overwritten below, since restoring reads
            // it. A nonzero delDate is what makes listings flag the node as recycled.
            api.extra[id].formerParent = m_nodes[id].parent;
            api.extra[id].delDate = NowMs();
            m_nodes[id].parent = "f-recycle";
        }
        Save();
    } else if (path == "/cnode/restoreCNode") {
        for (const std::string& id : ids) {
            WebApi::Extra& e = api.extra[id];
            std::string back = e.formerParent;
            // A former parent is gone when it is empty, or is an "f-" id that is neither a node
            // nor a known root. If d-9 was deleted from f-5 and f-5 was then erased for good, d-9
            // returns to f-mybox.
            bool gone = back.empty() || (back != "f-mybox" && back.rfind("f-", 0) == 0 &&
                                         !m_nodes.count(back) && !RightsTable().count(back));
            m_nodes[id].parent = gone ? "f-mybox" : back;
            e.formerParent.clear();
            e.delDate = 0;
            WebApiEvent(r, id, "restore");
        }
        Save();
    } else if (path == "/cnode/addRemark") {
        for (const std::string& id : ids) {
            api.extra[id].remark = field("remark");
            WebApiEvent(r, id, "remark");
        }
    } else if (path == "/cnode/removeShare") {
        // Only shares the account sent or received are dropped; shares of the same nodes between
        // other accounts stay.
        std::set<std::string> drop(ids.begin(), ids.end());
        api.shares.erase(std::remove_if(api.shares.begin(), api.shares.end(),
                                        [&](const WebApi::Share& s) {
                                            return drop.count(s.node) &&
                                                   (s.from == r.account || s.to == r.account);
                                        }),
                         api.shares.end());
        // The owner's links of those nodes end with them.
        for (auto& [code, link] : api.links)
            if (!link.owner.empty() && link.owner == r.account)
                for (const std::string& id : link.nodes)
                    if (drop.count(id))
                        link.closed = true;
    } else if (path == "/cnode/getProperty") {
        if (ids.size() != 1) {
            answer = Envelope("0", "one node");
            return;
        }
        answer["data"] = nodeJson(ids[0]);
    } else if (path == "/cnode/shareToColleague") {
        // A set, so somebody named directly and also through a department gets one share per node.
        std::set<std::string> to;
        for (const std::string& u : Ids(field("userids")))
            to.insert(u);
        // Only a department's direct members are added, not those of its sub-departments.
        for (const std::string& d : Ids(field("departmentIds")))
            for (const WebApi::Department& dep : api.departments)
                if (dep.id == d)
                    to.insert(dep.members.begin(), dep.members.end());
        for (const std::string& id : Ids(field("nodeids"))) {
            // These ids come in "nodeids", which the check of "param" at the top does not cover.
            if (!m_nodes.count(id)) {
                answer = Envelope("0", "no such node");
                return;
            }
            for (const std::string& u : to)
                api.shares.push_back({id, r.account, u});
            WebApiEvent(r, id, "share");
        }
    } else if (path == "/cnode/getTheOrgTree") {
        // A level: the departments below the asked one (its sub-departments
        // first), then its members; a department with nothing is "open".
        Json::Value tree(Json::arrayValue);
        // Decides whether a department is shown as "closed", that is, has a level below it.
        auto hasContent = [&](const WebApi::Department& dep) {
            if (!dep.members.empty())
                return true;
            for (const WebApi::Department& sub : api.departments)
                if (sub.parent == dep.id)
                    return true;
            return false;
        };
        // With an empty id this lists the departments that have no parent, the top level.
        for (const WebApi::Department& dep : api.departments)
            if (dep.parent == field("id")) {
                Json::Value v(Json::objectValue);
                v["id"] = dep.id, v["text"] = dep.name, v["state"] = hasContent(dep) ? "closed" : "open";
                tree.append(v);
            }
        for (const WebApi::Department& dep : api.departments)
            if (!field("id").empty() && dep.id == field("id"))
                for (const std::string& m : dep.members) {
                    Json::Value v(Json::objectValue);
                    v["id"] = m, v["text"] = m, v["state"] = "open";
                    tree.append(v);
                }
        // Replaces the envelope: this route answers with the bare array.
        answer = tree;
    } else if (path == "/cnode/getHistory") {
        long start = std::strtol(field("start").c_str(), nullptr, 10);
        long limit = std::strtol(field("limit").c_str(), nullptr, 10);
        Json::Value list(Json::arrayValue);
        long seen = 0;
        // Walks backwards to give the newest event first.
        for (auto it = api.events.rbegin(); it != api.events.rend(); ++it) {
            if (it->id != field("param"))
                continue;
            // seen counts matching events only. With four matches, start 1 and limit 2, the newest
            // is skipped, the next two are listed and the oldest is left out. A missing limit
            // reads as 0 and gives an empty list.
            if (seen++ < start || static_cast<long>(list.size()) >= limit)
                continue;
            Json::Value v(Json::objectValue);
            v["id"] = it->id, v["name"] = it->name, v["event"] = it->event, v["eventSource"] = "pc";
            v["eventByName"] = it->by, v["eventDate"] = Json::Int64(it->date), v["eventIp"] = "127.0.0.1";
            list.append(v);
        }
        answer["data"] = list;
    }
}
