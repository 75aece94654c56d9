#include "client/engine/protocol/ImapExtensions.h"

#include <vmime/exception.hpp>
#include <vmime/net/imap/IMAPCommand.hpp>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPFolder.hpp>
#include <vmime/net/imap/IMAPParser.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/net/imap/IMAPUtils.hpp>
#include <vmime/net/messageSet.hpp>
#include <vmime/utility/encoder/eightBitEncoder.hpp>
#include <vmime/utility/encoder/encoderFactory.hpp>
#include <vmime/utility/stringUtils.hpp>

#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <sstream>
#include <condition_variable>
#include <memory>
#include <mutex>

using vmime::net::imap::IMAPCommand;
using vmime::net::imap::IMAPConnection;
using vmime::net::imap::IMAPParser;

namespace {

// Sends one command and reads its whole answer; a missing or failed completion throws.
std::unique_ptr<IMAPParser::response> Execute(vmime::shared_ptr<IMAPConnection> conn,
                                              vmime::shared_ptr<IMAPCommand> cmd, const std::string& text)
{
    cmd->send(conn);
    std::unique_ptr<IMAPParser::response> resp(conn->readResponse());
    if (!resp || !resp->response_done() || !resp->response_done()->response_tagged() ||
        !resp->response_done()->response_tagged()->resp_cond_state() ||
        resp->response_done()->response_tagged()->resp_cond_state()->status() !=
            IMAPParser::resp_cond_state::OK)
        throw vmime::exceptions::command_error(text + " ", resp ? resp->getErrorLog() : "", "bad response");
    return resp;
}

// The mailbox each store connection has selected through SelectOnStore. A
// server may scan the whole mailbox on the first message read after every
// SELECT, so the body fetches reuse a selection of the same mailbox in the
// same mode, brought up to date with a NOOP. Searches and flag reads select
// again, as before. Only these commands select on a
// store's connection; a failed command forgets the connection's selection.
//
// After a body batch the connection is lent, until its owner's next command,
// to single-body fetches of the same login and mailbox on other holders (the
// mail a user opens while the download runs): they need no connection and
// selection of their own. A borrower waiting for the batch in flight goes
// before the owner's next command.
struct Selection
{
    std::weak_ptr<IMAPConnection> conn;
    std::string name;
    bool bReadOnly = false;
    std::string login;              // who may borrow it
    vmime::net::folder::path path;  // of the selected mailbox
    bool bLent = false;             // between the owner's commands
    bool bBatch = false;            // a batch runs; the connection is lent after it
    bool bBorrowed = false;
    int nWaiting = 0;
    std::chrono::steady_clock::time_point lentAt;
};
// Never destroyed: engine threads that end after the program's static
// destruction began (the body downloader's last disconnect) still take it.
struct SelectionState
{
    std::mutex lock;
    std::condition_variable changed;
    std::map<const IMAPConnection*, Selection> selections;
};
SelectionState& TheSelectionState()
{
    static SelectionState* state = new SelectionState;
    return *state;
}
std::mutex& g_selectionLock = TheSelectionState().lock;
std::condition_variable& g_selectionChanged = TheSelectionState().changed;
std::map<const IMAPConnection*, Selection>& g_selections = TheSelectionState().selections;

bool HasSelected(const vmime::shared_ptr<IMAPConnection>& conn, const std::string& name, bool bReadOnly)
{
    std::lock_guard<std::mutex> hold(g_selectionLock);
    for (auto it = g_selections.begin(); it != g_selections.end();)
        it = it->second.conn.expired() ? g_selections.erase(it) : std::next(it);
    auto it = g_selections.find(conn.get());
    return it != g_selections.end() && it->second.conn.lock() == conn && !it->second.name.empty() &&
           it->second.name == name && it->second.bReadOnly == bReadOnly;
}

void SetSelected(const vmime::shared_ptr<IMAPConnection>& conn, const std::string* name, bool bReadOnly)
{
    {
        // The entry stays (with its borrowers) while the connection lives.
        std::lock_guard<std::mutex> hold(g_selectionLock);
        Selection& s = g_selections[conn.get()];
        if (s.conn.lock() != conn) {
            s = Selection();
            s.conn = conn;
        }
        s.name = name ? *name : std::string();
        s.bReadOnly = bReadOnly;
        s.bLent = false;
    }
    g_selectionChanged.notify_all();
}

// The owner's turn on its connection: waits until no borrower uses it or waits
// for it, then ends the loan. bBatch: the command is a body batch, which lends
// the connection again when it ends (EndBatchTurn); borrowers that come
// meanwhile wait for it.
void TakeTurn(const IMAPConnection* conn, bool bBatch)
{
    std::unique_lock<std::mutex> hold(g_selectionLock);
    g_selectionChanged.wait(hold, [&] {
        auto it = g_selections.find(conn);
        return it == g_selections.end() || (!it->second.bBorrowed && it->second.nWaiting == 0);
    });
    auto it = g_selections.find(conn);
    if (it != g_selections.end()) {
        it->second.bLent = false;
        it->second.bBatch = bBatch;
    }
}

// Ends a batch's turn: lends the connection when login is given and the
// mailbox is still selected, and lets the borrowers waiting for it go.
void EndBatchTurn(const IMAPConnection* conn, const std::string* login, const vmime::net::folder::path& path)
{
    {
        std::lock_guard<std::mutex> hold(g_selectionLock);
        auto it = g_selections.find(conn);
        if (it != g_selections.end()) {
            it->second.bBatch = false;
            it->second.bLent = login != nullptr;
            if (login) {
                it->second.login = *login;
                it->second.path = path;
                it->second.lentAt = std::chrono::steady_clock::now();
            }
        }
    }
    g_selectionChanged.notify_all();
}

// Runs a command on a connection SelectOnStore gave; a failure drops the kept selection.
std::unique_ptr<IMAPParser::response> ExecuteSelected(vmime::shared_ptr<IMAPConnection> conn,
                                                      vmime::shared_ptr<IMAPCommand> cmd, const std::string& text)
{
    try {
        return Execute(conn, cmd, text);
    } catch (...) {
        SetSelected(conn, nullptr, false);
        throw;
    }
}

// The folder object keeps its own connection to itself; commands of ours go on
// the store's connection, which selects the same mailbox first (unless
// bReuse and it still has it selected).
vmime::shared_ptr<IMAPConnection> SelectOnStore(vmime::shared_ptr<vmime::net::folder> folder, bool bReadOnly,
                                                bool bReuse = false, bool bBatch = false)
{
    if (!folder->isOpen())
        throw vmime::exceptions::illegal_state("Folder not open");
    auto store = vmime::dynamicCast<vmime::net::imap::IMAPStore>(folder->getStore());
    if (!store)
        return nullptr;
    auto conn = store->getConnection();
    if (!conn || !conn->isConnected())
        throw vmime::exceptions::illegal_state("Not connected");
    TakeTurn(conn.get(), bBatch);
    try {
        const std::string name =
            vmime::net::imap::IMAPUtils::pathToString(conn->hierarchySeparator(), folder->getFullPath());
        if (bReuse && HasSelected(conn, name, bReadOnly)) {
            // A NOOP brings the kept view up to date with what others changed.
            ExecuteSelected(conn, IMAPCommand::NOOP(), "NOOP");
            return conn;
        }
        SetSelected(conn, nullptr, false);
        Execute(conn, IMAPCommand::SELECT(bReadOnly, name, {}), bReadOnly ? "EXAMINE" : "SELECT");
        SetSelected(conn, &name, bReadOnly);
    } catch (...) {
        if (bBatch)
            EndBatchTurn(conn.get(), nullptr, {});
        throw;
    }
    return conn;
}

} // namespace

void listAllUIDs(vmime::shared_ptr<vmime::net::folder> folder, std::vector<std::string>& uids)
{
    auto conn = SelectOnStore(folder, true);
    if (!conn)
        return;
    static const std::string kCommand = "UID Search ALL";
    auto resp = ExecuteSelected(conn, IMAPCommand::createCommand(kCommand), kCommand);
    for (const auto* item : resp->continue_req_or_response_data()) {
        const IMAPParser::response_data* data = item->response_data();
        if (!data)
            throw vmime::exceptions::command_error(kCommand, resp->getErrorLog(), "invalid response");
        const IMAPParser::mailbox_data* mbox = data->mailbox_data();
        if (!mbox || mbox->type() != IMAPParser::mailbox_data::SEARCH)
            continue;
        for (const auto* number : mbox->search_nz_number_list())
            uids.push_back(std::to_string(number->value()));
    }
}

void ForgetStoreSelection(vmime::shared_ptr<vmime::net::store> store)
{
    auto imap = vmime::dynamicCast<vmime::net::imap::IMAPStore>(store);
    if (auto conn = imap ? imap->getConnection() : nullptr) {
        TakeTurn(conn.get(), false);
        SetSelected(conn, nullptr, false);
    }
}

void ReclaimStoreConnection(vmime::shared_ptr<vmime::net::store> store)
{
    auto imap = vmime::dynamicCast<vmime::net::imap::IMAPStore>(store);
    if (auto conn = imap ? imap->getConnection() : nullptr)
        TakeTurn(conn.get(), false);
}

void StoreKeyword(vmime::shared_ptr<vmime::net::folder> folder, const std::string& uid,
                  const std::string& keyword, bool bAdd)
{
    auto conn = SelectOnStore(folder, false);
    if (!conn)
        throw vmime::exceptions::operation_not_supported();
    const int mode = bAdd ? vmime::net::message::FLAG_MODE_ADD : vmime::net::message::FLAG_MODE_REMOVE;
    ExecuteSelected(conn, IMAPCommand::STORE(vmime::net::messageSet::byUID(uid), mode, {keyword}), "UID STORE");
}

namespace {

bool HasKeyword(const IMAPParser::flag_list& flags, const std::string& lowerKeyword)
{
    for (const auto* flag : flags.flags()) {
        if (flag->type() == IMAPParser::flag::KEYWORD_OR_EXTENSION && flag->flag_keyword() &&
            vmime::utility::stringUtils::toLower(flag->flag_keyword()->value()) == lowerKeyword)
            return true;
    }
    return false;
}

} // namespace

std::map<std::string, bool> FetchKeyword(vmime::shared_ptr<vmime::net::folder> folder,
                                         const std::vector<std::string>& uids, const std::string& keyword)
{
    std::map<std::string, bool> result;
    if (uids.empty())
        return result;
    auto conn = SelectOnStore(folder, true);
    if (!conn)
        return result;
    std::vector<vmime::net::message::uid> set(uids.begin(), uids.end());
    auto resp =
        ExecuteSelected(conn, IMAPCommand::FETCH(vmime::net::messageSet::byUID(set), {"UID", "FLAGS"}), "UID FETCH");
    const std::string wanted = vmime::utility::stringUtils::toLower(keyword);
    for (const auto* item : resp->continue_req_or_response_data()) {
        const IMAPParser::response_data* data = item->response_data();
        if (!data || !data->message_data() || !data->message_data()->msg_att())
            continue;
        std::string uid;
        bool bHas = false;
        for (const auto* att : data->message_data()->msg_att()->items()) {
            if (att->type() == IMAPParser::msg_att_item::UID && att->unique_id())
                uid = std::to_string(att->unique_id()->value());
            else if (att->type() == IMAPParser::msg_att_item::FLAGS && att->flag_list())
                bHas = bHas || HasKeyword(*att->flag_list(), wanted);
        }
        if (!uid.empty())
            result[uid] = bHas;
    }
    return result;
}

namespace {

// Reads an answer off the connection's socket as it streams in. The
// library's parser copies the rest of its buffer for every line and builds
// a tree of the whole answer first; a receive of many envelopes spends most
// of its time there.
class AnswerStream
{
public:
    explicit AnswerStream(const vmime::shared_ptr<IMAPConnection>& conn)
        : m_socket(vmime::constCast<vmime::net::socket>(conn->getSocket()))
    {
        if (!m_socket)
            throw vmime::exceptions::illegal_state("Not connected");
        m_timeout = m_socket->getTimeoutHandler();
    }

    // The next line, without its line end.
    std::string Line()
    {
        size_t end;
        while ((end = m_buffer.find('\n', m_pos)) == std::string::npos) {
            if (m_buffer.size() - m_pos > kLongestLine)
                throw vmime::exceptions::invalid_response("", "line too long");
            Fill();
        }
        std::string line = m_buffer.substr(m_pos, end - m_pos);
        m_pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    std::string Bytes(size_t count)
    {
        while (m_buffer.size() - m_pos < count)
            Fill();
        std::string bytes = m_buffer.substr(m_pos, count);
        m_pos += count;
        return bytes;
    }

private:
    static constexpr size_t kLongestLine = 1 << 20;

    void Fill()
    {
        if (m_pos > 0 && m_pos * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_pos);
            m_pos = 0;
        }
        if (m_timeout)
            m_timeout->resetTimeOut();
        std::string chunk;
        for (;;) {
            if (m_timeout && m_timeout->isTimeOut() && !m_timeout->handleTimeOut())
                throw vmime::exceptions::operation_timed_out();
            m_socket->receive(chunk);
            if (!chunk.empty())
                break;
            if (!m_socket->isConnected())
                throw vmime::exceptions::socket_exception("connection closed");
            if (m_socket->getStatus() & vmime::net::socket::STATUS_WANT_WRITE)
                m_socket->waitForWrite();
            else
                m_socket->waitForRead();
        }
        m_buffer += chunk;
    }

    vmime::shared_ptr<vmime::net::socket> m_socket;
    vmime::shared_ptr<vmime::net::timeoutHandler> m_timeout;
    std::string m_buffer;
    size_t m_pos = 0;
};

[[noreturn]] void BadAnswer(const std::string& line)
{
    throw vmime::exceptions::invalid_response("FETCH", line);
}

bool ReadNumber(const std::string& line, size_t& pos, uint64_t& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - start < 19)
        value = value * 10 + static_cast<uint64_t>(line[pos++] - '0');
    return pos > start;
}

std::string UpperWord(const std::string& line, size_t& pos, const char* ends)
{
    const size_t start = pos;
    while (pos < line.size() && !strchr(ends, line[pos]))
        ++pos;
    std::string word = line.substr(start, pos - start);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

bool EndsInLiteral(const std::string& line, size_t open)
{
    return line.size() > open + 2 && line.back() == '}' &&
           line.find_first_not_of("0123456789", open + 1) == line.size() - 1;
}

// A literal "{n}" that ends the line: its bytes, the line read on after them.
bool TakeLiteral(AnswerStream& in, std::string& line, size_t& pos, std::string& value)
{
    if (pos >= line.size() || line[pos] != '{' || line.back() != '}')
        return false;
    ++pos;
    uint64_t count = 0;
    if (!ReadNumber(line, pos, count) || pos + 1 != line.size() || count > static_cast<uint64_t>(INT32_MAX))
        BadAnswer(line);
    value = in.Bytes(static_cast<size_t>(count));
    line = in.Line();
    pos = 0;
    return true;
}

// The items of one "* n FETCH (" answer from pos on, up to its closing parenthesis.
void ReadEnvelopeItems(AnswerStream& in, std::string& line, size_t pos, FetchedEnvelope& e, bool& bHeader)
{
    const std::string cloudSaved = vmime::utility::stringUtils::toLower(kCloudSavedKeyword);
    for (;;) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            BadAnswer(line);
        if (line[pos] == ')') {
            if (line.find_first_not_of(' ', pos + 1) != std::string::npos)
                BadAnswer(line);
            return;
        }
        const std::string name = UpperWord(line, pos, " [()");
        uint64_t number = 0;
        if (name == "UID" || name == "RFC822.SIZE") {
            if (pos >= line.size() || line[pos++] != ' ' || !ReadNumber(line, pos, number))
                BadAnswer(line);
            if (name == "UID")
                e.uid = std::to_string(number);
            else
                e.size = static_cast<size_t>(number);
        } else if (name == "FLAGS" || name == "MODSEQ") {
            const size_t close = line.find(')', pos);
            if (pos + 1 >= line.size() || line.compare(pos, 2, " (") != 0 || close == std::string::npos)
                BadAnswer(line);
            if (name == "FLAGS") {
                std::stringstream words(line.substr(pos + 2, close - pos - 2));
                std::string flag;
                while (words >> flag) {
                    flag = vmime::utility::stringUtils::toLower(flag);
                    // The record keeps only these of the system flags.
                    if (flag == "\\seen")
                        e.flags |= vmime::net::message::FLAG_SEEN;
                    else if (flag == "\\flagged")
                        e.flags |= vmime::net::message::FLAG_MARKED;
                    else if (flag == cloudSaved)
                        e.bCloudSaved = true;
                }
            }
            pos = close + 1;
        } else if (name == "BODY") {
            const size_t close = line.find(']', pos);
            if (pos >= line.size() || line[pos] != '[' || close == std::string::npos)
                BadAnswer(line);
            pos = close + 1;
            if (pos < line.size() && line[pos] == '<') {
                ++pos;
                if (!ReadNumber(line, pos, number) || pos >= line.size() || line[pos++] != '>')
                    BadAnswer(line);
            }
            if (pos >= line.size() || line[pos++] != ' ')
                BadAnswer(line);
            bHeader = true;
            if (TakeLiteral(in, line, pos, e.header))
                continue;
            if (line.compare(pos, 3, "NIL") == 0) {
                e.header.clear();
                pos += 3;
            } else if (pos < line.size() && line[pos] == '"') {
                e.header.clear();
                for (++pos;; ++pos) {
                    if (pos >= line.size())
                        BadAnswer(line);
                    if (line[pos] == '"')
                        break;
                    if (line[pos] == '\\' && pos + 1 < line.size())
                        ++pos;
                    e.header += line[pos];
                }
                ++pos;
            } else {
                BadAnswer(line);
            }
        } else {
            BadAnswer(line);
        }
    }
}

// Reads a FETCH command's answer off the socket: each "* n FETCH (" line
// goes to fetched(line, the position of its first item, n), which reads its
// items; other untagged data (EXISTS, EXPUNGE, OK) is skipped, literals
// included; the tagged line ends it, and one other than OK throws
// command_error naming `command`.
void ReadFetchAnswer(AnswerStream& in, const char* command,
                     const std::function<void(std::string& line, size_t pos, uint64_t number)>& fetched)
{
    for (;;) {
        std::string line = in.Line();
        if (line.compare(0, 2, "* ") == 0) {
            size_t pos = 2;
            uint64_t number = 0;
            if (ReadNumber(line, pos, number) && line.compare(pos, 8, " FETCH (") == 0) {
                fetched(line, pos + 8, number);
                continue;
            }
            std::string skipped;
            for (pos = line.rfind('{'); pos != std::string::npos && EndsInLiteral(line, pos); pos = line.rfind('{'))
                TakeLiteral(in, line, pos, skipped);
            continue;
        }
        // One command is out: the first other line completes it.
        const size_t blank = line.find(' ');
        if (line.empty() || line[0] == '+' || blank == std::string::npos)
            BadAnswer(line);
        size_t pos = blank + 1;
        if (UpperWord(line, pos, " ") != "OK")
            throw vmime::exceptions::command_error(command, line, "bad response");
        return;
    }
}

} // namespace

void FetchEnvelopeHeaders(vmime::shared_ptr<vmime::net::folder> folder, const std::vector<size_t>& numbers,
                          const std::vector<std::string>& fields,
                          const std::function<void(FetchedEnvelope&)>& got)
{
    if (numbers.empty())
        return;
    // The receive fetches batch after batch in one folder: keep its selection.
    auto conn = SelectOnStore(folder, true, true);
    if (!conn)
        throw vmime::exceptions::operation_not_supported();
    std::string section = "BODY.PEEK[HEADER.FIELDS (";
    for (size_t i = 0; i < fields.size(); ++i)
        section += (i ? " " : "") + fields[i];
    section += ")]";
    try {
        IMAPCommand::FETCH(vmime::net::messageSet::byNumber(numbers), {"UID", "FLAGS", "RFC822.SIZE", section})
            ->send(conn);
        AnswerStream in(conn);
        ReadFetchAnswer(in, "FETCH", [&](std::string& line, size_t pos, uint64_t number) {
            FetchedEnvelope e;
            e.number = static_cast<size_t>(number);
            bool bHeader = false;
            ReadEnvelopeItems(in, line, pos, e, bHeader);
            // A FETCH the server sends on its own (a flag change) has no header of ours.
            if (!e.uid.empty() && bHeader)
                got(e);
        });
    } catch (...) {
        // The rest of the answer is not read: the caller drops the connection.
        SetSelected(conn, nullptr, false);
        throw;
    }
}

namespace {

// The items of one "* n FETCH (" answer of a body fetch from pos on, up to
// its closing parenthesis: the UID and the whole body ("BODY[]"), which may
// come in either order; flags and sizes beside them are passed over.
void ReadBodyItems(AnswerStream& in, std::string& line, size_t pos, std::string& uid, std::string& body,
                   bool& bBody)
{
    for (;;) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            BadAnswer(line);
        if (line[pos] == ')') {
            if (line.find_first_not_of(' ', pos + 1) != std::string::npos)
                BadAnswer(line);
            return;
        }
        const std::string name = UpperWord(line, pos, " [()");
        uint64_t number = 0;
        if (name == "UID" || name == "RFC822.SIZE" || name == "MODSEQ") {
            const bool bList = name == "MODSEQ";
            if (pos >= line.size() || line[pos++] != ' ' || (bList && (pos >= line.size() || line[pos++] != '(')) ||
                !ReadNumber(line, pos, number) || (bList && (pos >= line.size() || line[pos++] != ')')))
                BadAnswer(line);
            if (name == "UID")
                uid = std::to_string(number);
        } else if (name == "FLAGS") {
            const size_t close = line.find(')', pos);
            if (line.compare(pos, 2, " (") != 0 || close == std::string::npos)
                BadAnswer(line);
            pos = close + 1;
        } else if (name == "BODY") {
            const size_t close = line.find(']', pos);
            if (pos >= line.size() || line[pos] != '[' || close == std::string::npos)
                BadAnswer(line);
            // Only the whole message was asked for: another part is passed over.
            const bool bWhole = close == pos + 1;
            pos = close + 1;
            if (pos < line.size() && line[pos] == '<') {
                ++pos;
                if (!ReadNumber(line, pos, number) || pos >= line.size() || line[pos++] != '>')
                    BadAnswer(line);
            }
            if (pos >= line.size() || line[pos++] != ' ')
                BadAnswer(line);
            std::string skipped;
            std::string& value = bWhole ? body : skipped;
            if (TakeLiteral(in, line, pos, value)) {
                bBody = bBody || bWhole;
                continue;
            }
            if (line.compare(pos, 3, "NIL") == 0) {
                pos += 3;
            } else if (pos < line.size() && line[pos] == '"') {
                value.clear();
                for (++pos;; ++pos) {
                    if (pos >= line.size())
                        BadAnswer(line);
                    if (line[pos] == '"')
                        break;
                    if (line[pos] == '\\' && pos + 1 < line.size())
                        ++pos;
                    value += line[pos];
                }
                ++pos;
                bBody = bBody || bWhole;
            } else {
                BadAnswer(line);
            }
        } else {
            BadAnswer(line);
        }
    }
}

// Sends "UID FETCH (UID BODY.PEEK[])" and hands each body to got(uid, body)
// as soon as it has come in, reading the answer off the socket. A body
// without its UID is not handed on. An answer it cannot read throws; a NO
// or BAD throws command_error. The rest of a failed answer is left unread: the caller
// drops the connection.
void StreamBodies(const vmime::shared_ptr<IMAPConnection>& conn, const std::vector<std::string>& uids,
                  const std::function<void(const std::string& uid, std::string& body)>& got)
{
    std::vector<vmime::net::message::uid> set(uids.begin(), uids.end());
    try {
        IMAPCommand::FETCH(vmime::net::messageSet::byUID(set), {"UID", "BODY.PEEK[]"})->send(conn);
        AnswerStream in(conn);
        std::string uid, body;
        ReadFetchAnswer(in, "UID FETCH", [&](std::string& line, size_t pos, uint64_t) {
            uid.clear();
            bool bBody = false;
            ReadBodyItems(in, line, pos, uid, body, bBody);
            // A FETCH the server sends on its own (a flag change) has no body.
            if (bBody && !uid.empty())
                got(uid, body);
        });
    } catch (...) {
        SetSelected(conn, nullptr, false);
        throw;
    }
}

} // namespace

void FetchBodies(vmime::shared_ptr<vmime::net::folder> folder, const std::vector<std::string>& uids,
                 const std::function<void(const std::string& uid, std::string& body)>& got,
                 const std::string& lendTo)
{
    if (uids.empty())
        return;
    auto conn = SelectOnStore(folder, true, true, true);
    if (!conn)
        throw vmime::exceptions::operation_not_supported();
    const vmime::net::folder::path path = folder->getFullPath();
    // The answer is read on a thread of its own while the bodies are handed
    // on here: the server is not kept waiting while they are stored, and the
    // connection is lent as soon as the answer is in, not once it is stored.
    struct Arrived
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::pair<std::string, std::string>> bodies;
        bool bDone = false;
        std::exception_ptr failure;
    } arrived;
    const auto read = [&] {
        bool bRead = false;
        try {
            StreamBodies(conn, uids, [&](const std::string& uid, std::string& body) {
                {
                    std::lock_guard<std::mutex> hold(arrived.lock);
                    arrived.bodies.emplace_back(uid, std::move(body));
                }
                arrived.changed.notify_one();
            });
            bRead = true;
        } catch (...) {
            std::lock_guard<std::mutex> hold(arrived.lock);
            arrived.failure = std::current_exception();
        }
        EndBatchTurn(conn.get(), bRead && !lendTo.empty() ? &lendTo : nullptr, path);
        {
            std::lock_guard<std::mutex> hold(arrived.lock);
            arrived.bDone = true;
        }
        arrived.changed.notify_one();
    };
    std::thread reader;
    try {
        reader = std::thread(read);
    } catch (const std::system_error&) {
        // No thread to be had: the answer is read here first, as a whole.
        read();
    }
    // Also when got throws: the reader still uses what is on this stack.
    struct Join
    {
        std::thread& reader;
        ~Join()
        {
            if (reader.joinable())
                reader.join();
        }
    } join{reader};
    for (;;) {
        std::pair<std::string, std::string> next;
        {
            std::unique_lock<std::mutex> hold(arrived.lock);
            arrived.changed.wait(hold, [&] { return arrived.bDone || !arrived.bodies.empty(); });
            if (arrived.bodies.empty()) {
                if (arrived.failure)
                    std::rethrow_exception(arrived.failure);
                return;
            }
            next = std::move(arrived.bodies.front());
            arrived.bodies.pop_front();
        }
        got(next.first, next.second);
    }
}

bool FetchLentBody(const std::string& login, const vmime::net::folder::path& path, const std::string& uid,
                   std::string& body, const std::atomic<bool>& cancel)
{
    // Longer than a batch takes; then the caller goes its own way.
    constexpr auto kLongestWait = std::chrono::seconds(3);
    // Only the connection of a download going on: one idle longer may have been dropped by the server.
    constexpr auto kFreshLoan = std::chrono::seconds(60);
    vmime::shared_ptr<IMAPConnection> conn;
    Selection* lent = nullptr;
    {
        std::unique_lock<std::mutex> hold(g_selectionLock);
        for (auto& [key, s] : g_selections) {
            if (!s.login.empty() && s.login == login && s.path == path && !s.name.empty() &&
                (s.bBatch || (s.bLent && std::chrono::steady_clock::now() - s.lentAt < kFreshLoan)) &&
                (conn = s.conn.lock())) {
                lent = &s;
                break;
            }
        }
        if (!lent)
            return false;
        // The strong reference keeps the entry: only entries of dead connections are dropped.
        ++lent->nWaiting;
        const auto until = std::chrono::steady_clock::now() + kLongestWait;
        for (;;) {
            // A batch in flight may select another mailbox; a borrower takes only its own.
            const bool bSame = lent->login == login && lent->path == path && !lent->name.empty();
            if (bSame && lent->bLent && !lent->bBorrowed)
                break;
            if (cancel || std::chrono::steady_clock::now() > until || (!lent->bBatch && (!bSame || !lent->bLent))) {
                --lent->nWaiting;
                hold.unlock();
                g_selectionChanged.notify_all();
                return false;
            }
            g_selectionChanged.wait_for(hold, std::chrono::milliseconds(20));
        }
        --lent->nWaiting;
        lent->bBorrowed = true;
    }
    bool bGot = false;
    try {
        if (conn->isConnected()) {
            StreamBodies(conn, {uid}, [&](const std::string& answered, std::string& text) {
                if (answered == uid) {
                    body = std::move(text);
                    bGot = true;
                }
            });
        }
    } catch (const vmime::exception&) {
        // The selection is forgotten (ExecuteSelected); the owner selects again.
    }
    {
        std::lock_guard<std::mutex> hold(g_selectionLock);
        lent->bBorrowed = false;
    }
    g_selectionChanged.notify_all();
    return bGot;
}

void RegisterExtraEncodings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto factory = vmime::utility::encoder::encoderFactory::getInstance();
        factory->registerName<vmime::utility::encoder::eightBitEncoder>("gbk");
        factory->registerName<vmime::utility::encoder::eightBitEncoder>("gb2312");
    });
}
