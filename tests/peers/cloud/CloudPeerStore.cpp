// The peer's meta.sqlite: everything but the blobs and the chunk files, written
// whole in one transaction after each change (the test stores are small), and
// read back when a peer starts on the same folder.
#include "peers/cloud/CloudPeer.h"
#include "peers/cloud/CloudPeerState.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>

namespace {

// Copies the peer's in-memory state into an SQLite file and back. Save empties the tables and
// inserts the current maps and lists again, and Load reads the rows into the same members. Db owns
// the connection and creates the schema on opening; Stmt owns one prepared statement on it and
// must end before it. Lists whose order matters carry a position column, and lists of ids are
// joined with commas into one text column. Save takes no lock itself: AddDepartment, CloseShare
// and ExpireShare call it with m_lock held.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER);
CREATE TABLE IF NOT EXISTS accounts (name TEXT PRIMARY KEY, password TEXT);
CREATE TABLE IF NOT EXISTS departments (id TEXT, name TEXT, members TEXT, parent TEXT, position INTEGER);
CREATE TABLE IF NOT EXISTS nodes (id TEXT PRIMARY KEY, name TEXT, parent TEXT, md5 TEXT, size INTEGER,
  folder INTEGER, owner TEXT, remark TEXT, former_parent TEXT, del_date INTEGER, date INTEGER);
CREATE TABLE IF NOT EXISTS versions (node TEXT PRIMARY KEY, count INTEGER);
CREATE TABLE IF NOT EXISTS shares (node TEXT, sender TEXT, receiver TEXT, position INTEGER);
CREATE TABLE IF NOT EXISTS links (code TEXT PRIMARY KEY, nodes TEXT, acls TEXT, expires INTEGER, closed INTEGER);
CREATE TABLE IF NOT EXISTS uploads (id TEXT PRIMARY KEY, name TEXT, parent TEXT, md5 TEXT, slice TEXT,
  size INTEGER, chunks INTEGER);
CREATE TABLE IF NOT EXISTS history (id TEXT, name TEXT, event TEXT, by TEXT, date INTEGER, position INTEGER);
CREATE TABLE IF NOT EXISTS sessions (value TEXT PRIMARY KEY, account TEXT);
)";

// Save empties exactly these tables. A table added to the schema must be added here too, or its
// old rows would remain beside the newly inserted ones.
const char* kTables[] = {"counters", "accounts", "departments", "nodes",   "versions",
                         "shares",   "links",    "uploads",     "history", "sessions"};

class Db
{
public:
    explicit Db(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, so it has to be closed;
            // the null left behind makes operator bool and Exec report false.
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        // Waits up to five seconds for another connection's lock instead of failing at once.
        sqlite3_busy_timeout(m_db, 5000);
        // A test store needs no durability against power loss.
        Exec("PRAGMA synchronous=OFF");
        Exec(kSchema);
    }
    // sqlite3_close refuses while statements are unfinalized, so each Stmt has to be destroyed
    // before its Db.
    ~Db() { sqlite3_close(m_db); }
    explicit operator bool() const { return m_db != nullptr; }
    bool Exec(const char* sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// One statement; values bound in order by Row, read by column in Each.
class Stmt
{
public:
    Stmt(const Db& db, const char* sql)
    {
        // After a failed prepare the null statement turns Row and Each into no-ops.
        if (sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    void Bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text. Bindings outlive sqlite3_reset, so without
        // the copy they would point at strings that are gone once Row's caller moves on.
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    // The comma fold runs left to right, so the first argument goes to parameter 1. Parameters
    // count from 1, while the columns that Text and Int read count from 0.
    template <class... T> void Row(const T&... values)
    {
        if (!m_stmt)
            return;
        int i = 0;
        (Bind(++i, values), ...);
        sqlite3_step(m_stmt);
        // Makes the statement ready to run again with the next row's values.
        sqlite3_reset(m_stmt);
    }
    template <class F> void Each(F f)
    {
        while (m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW)
            f(*this);
    }
    std::string Text(int i) const
    {
        const unsigned char* t = sqlite3_column_text(m_stmt, i);
        // A NULL column reads as an empty string; the byte count is asked for after the text, so
        // it is the length of that text.
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    int64_t Int(int i) const { return sqlite3_column_int64(m_stmt, i); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The inverse of Split as long as no item is empty or holds a comma: "a" and "b" become "a,b".
std::string Joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        // Empty pieces are dropped, so "a,,b" gives two items and an empty text gives none.
        if (comma > start)
            out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

int64_t Ms(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

// On a new folder, opening creates an empty database and nothing is loaded; if opening fails, the
// state stays as it was.
void CloudPeer::Load()
{
    Db db(m_store + "/meta.sqlite");
    if (!db)
        return;
    WebApi& api = *m_api;
    Stmt counters(db, "SELECT name, value FROM counters");
    // The counters come back so that new ids continue after the saved ones.
    counters.Each([&](Stmt& s) {
        if (s.Text(0) == "node")
            m_nextNode = static_cast<int>(s.Int(1));
        else if (s.Text(0) == "share")
            m_nextShare = static_cast<int>(s.Int(1));
    });
    Stmt(db, "SELECT name, password FROM accounts").Each([&](Stmt& s) { m_users[s.Text(0)] = s.Text(1); });
    Stmt(db, "SELECT id, name, members, parent FROM departments ORDER BY position").Each([&](Stmt& s) {
        api.departments.push_back({s.Text(0), s.Text(1), Split(s.Text(2)), s.Text(3)});
    });
    Stmt(
        db,
        "SELECT id, name, parent, md5, size, folder, owner, remark, former_parent, del_date, date FROM nodes")
        .Each([&](Stmt& s) {
            const std::string id = s.Text(0);
            m_nodes[id] = Node{s.Text(1), s.Text(2), s.Text(3), static_cast<uint64_t>(s.Int(4)), s.Int(10)};
            // An extra entry is made only where a column differs from its default. This shows in
            // listings, since WebApiDecorate leaves the fields of nodes without an entry alone.
            if (s.Int(5) || !s.Text(6).empty() || !s.Text(7).empty() || !s.Text(8).empty() || s.Int(9)) {
                WebApi::Extra& e = api.extra[id];
                e.folder = s.Int(5) != 0, e.owner = s.Text(6), e.remark = s.Text(7);
                e.formerParent = s.Text(8), e.delDate = s.Int(9);
            }
        });
    // Save writes a row here only for counts other than 1; the remaining nodes keep the default of
    // 1.
    Stmt(db, "SELECT node, count FROM versions").Each([&](Stmt& s) {
        api.extra[s.Text(0)].fileVersion = static_cast<int>(s.Int(1));
    });
    Stmt(db, "SELECT node, sender, receiver FROM shares ORDER BY position").Each([&](Stmt& s) {
        api.shares.push_back({s.Text(0), s.Text(1), s.Text(2)});
    });
    Stmt(db, "SELECT code, nodes, acls, expires, closed FROM links").Each([&](Stmt& s) {
        WebApi::Link& link = api.links[s.Text(0)];
        link.nodes = Split(s.Text(1));
        for (const std::string& acl : Split(s.Text(2)))
            link.acls.insert(acl);
        // A stored 0 means the link never expires, so the field keeps its epoch default.
        if (s.Int(3))
            link.expires = std::chrono::system_clock::time_point(std::chrono::milliseconds(s.Int(3)));
        link.closed = s.Int(4) != 0;
    });
    Stmt(db, "SELECT id, name, parent, md5, slice, size, chunks FROM uploads").Each([&](Stmt& s) {
        m_uploads[s.Text(0)] = Upload{s.Text(1), s.Text(2), s.Text(3), s.Text(4),
                                      static_cast<uint64_t>(s.Int(5)), static_cast<uint32_t>(s.Int(6))};
    });
    Stmt(db, "SELECT id, name, event, by, date FROM history ORDER BY position").Each([&](Stmt& s) {
        api.events.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4)});
    });
    // A session's idle time starts again with the peer.
    const auto now = std::chrono::steady_clock::now();
    Stmt(db, "SELECT value, account FROM sessions").Each([&](Stmt& s) {
        m_sessions[s.Text(0)] = Session{s.Text(1), now};
    });
}

void CloudPeer::Save()
{
    Db db(m_store + "/meta.sqlite");
    // BEGIN IMMEDIATE takes the write lock here, before anything is deleted. If that fails, the
    // previous contents stay whole.
    if (!db || !db.Exec("BEGIN IMMEDIATE"))
        return;
    // The deletes share one transaction with the inserts, so a peer killed in between leaves the
    // old state and not empty tables.
    for (const char* table : kTables)
        db.Exec(("DELETE FROM " + std::string(table)).c_str());
    const WebApi& api = *m_api;
    {
        // Each block ends its statement before COMMIT runs.
        Stmt s(db, "INSERT INTO counters VALUES (?, ?)");
        s.Row(std::string("node"), int64_t{m_nextNode});
        s.Row(std::string("share"), int64_t{m_nextShare});
    }
    {
        Stmt s(db, "INSERT INTO accounts VALUES (?, ?)");
        for (const auto& [name, password] : m_users)
            s.Row(name, password);
    }
    {
        Stmt s(db, "INSERT INTO departments VALUES (?, ?, ?, ?, ?)");
        // Numbers the rows in list order, which Load restores with ORDER BY position.
        int64_t at = 0;
        for (const WebApi::Department& d : api.departments)
            s.Row(d.id, d.name, Joined(d.members), d.parent, at++);
    }
    {
        Stmt s(db, "INSERT INTO nodes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        Stmt v(db, "INSERT INTO versions VALUES (?, ?)");
        for (const auto& [id, n] : m_nodes) {
            auto it = api.extra.find(id);
            // A node without an extra entry is written with the defaults, without adding an entry
            // to the map.
            const WebApi::Extra e = it == api.extra.end() ? WebApi::Extra() : it->second;
            s.Row(id, n.name, n.parent, n.md5, static_cast<int64_t>(n.size), int64_t{e.folder}, e.owner,
                  e.remark, e.formerParent, e.delDate, n.date);
            if (e.fileVersion != 1)
                v.Row(id, int64_t{e.fileVersion});
        }
    }
    {
        Stmt s(db, "INSERT INTO shares VALUES (?, ?, ?, ?)");
        int64_t at = 0;
        for (const WebApi::Share& sh : api.shares)
            s.Row(sh.node, sh.from, sh.to, at++);
    }
    {
        Stmt s(db, "INSERT INTO links VALUES (?, ?, ?, ?, ?)");
        for (const auto& [code, link] : api.links) {
            const std::vector<std::string> acls(link.acls.begin(), link.acls.end());
            // The epoch stands for "never" and is stored as 0, matching the test in Load.
            const bool never = link.expires == std::chrono::system_clock::time_point{};
            s.Row(code, Joined(link.nodes), Joined(acls), never ? int64_t{0} : Ms(link.expires),
                  int64_t{link.closed});
        }
    }
    {
        Stmt s(db, "INSERT INTO uploads VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const auto& [id, u] : m_uploads)
            s.Row(id, u.name, u.parent, u.md5, u.slice, static_cast<int64_t>(u.size), int64_t{u.chunks});
    }
    {
        Stmt s(db, "INSERT INTO history VALUES (?, ?, ?, ?, ?, ?)");
        int64_t at = 0;
        for (const WebApi::Event& e : api.events)
            s.Row(e.id, e.name, e.event, e.by, e.date, at++);
    }
    {
        Stmt s(db, "INSERT INTO sessions VALUES (?, ?)");
        // Only the account is kept with the session value; Load sets a new time.
        for (const auto& [value, session] : m_sessions)
            s.Row(value, session.account);
    }
    db.Exec("COMMIT");
}
