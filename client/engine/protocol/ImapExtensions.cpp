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
struct Selection
{
    std::weak_ptr<IMAPConnection> conn;
    std::string name;
    bool bReadOnly = false;
};
std::mutex g_selectionLock;
std::map<const IMAPConnection*, Selection> g_selections;

bool HasSelected(const vmime::shared_ptr<IMAPConnection>& conn, const std::string& name, bool bReadOnly)
{
    std::lock_guard<std::mutex> hold(g_selectionLock);
    for (auto it = g_selections.begin(); it != g_selections.end();)
        it = it->second.conn.expired() ? g_selections.erase(it) : std::next(it);
    auto it = g_selections.find(conn.get());
    return it != g_selections.end() && it->second.conn.lock() == conn && it->second.name == name &&
           it->second.bReadOnly == bReadOnly;
}

void SetSelected(const vmime::shared_ptr<IMAPConnection>& conn, const std::string* name, bool bReadOnly)
{
    std::lock_guard<std::mutex> hold(g_selectionLock);
    if (name)
        g_selections[conn.get()] = Selection{conn, *name, bReadOnly};
    else
        g_selections.erase(conn.get());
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
                                                bool bReuse = false)
{
    if (!folder->isOpen())
        throw vmime::exceptions::illegal_state("Folder not open");
    auto store = vmime::dynamicCast<vmime::net::imap::IMAPStore>(folder->getStore());
    if (!store)
        return nullptr;
    auto conn = store->getConnection();
    if (!conn || !conn->isConnected())
        throw vmime::exceptions::illegal_state("Not connected");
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
    if (auto conn = imap ? imap->getConnection() : nullptr)
        SetSelected(conn, nullptr, false);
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
            else if (att->type() == IMAPParser::msg_att_item::FLAGS && att->flag_list()) {
                for (const auto* flag : att->flag_list()->flags()) {
                    if (flag->type() == IMAPParser::flag::KEYWORD_OR_EXTENSION && flag->flag_keyword() &&
                        vmime::utility::stringUtils::toLower(flag->flag_keyword()->value()) == wanted)
                        bHas = true;
                }
            }
        }
        if (!uid.empty())
            result[uid] = bHas;
    }
    return result;
}

void FetchBodies(vmime::shared_ptr<vmime::net::folder> folder, const std::vector<std::string>& uids,
                 const std::function<void(const std::string& uid, std::string& body)>& got)
{
    if (uids.empty())
        return;
    auto conn = SelectOnStore(folder, true, true);
    if (!conn)
        throw vmime::exceptions::operation_not_supported();
    std::vector<vmime::net::message::uid> set(uids.begin(), uids.end());
    auto resp = ExecuteSelected(conn, IMAPCommand::FETCH(vmime::net::messageSet::byUID(set), {"UID", "BODY.PEEK[]"}),
                        "UID FETCH");
    for (const auto* item : resp->continue_req_or_response_data()) {
        const IMAPParser::response_data* data = item->response_data();
        if (!data || !data->message_data() || !data->message_data()->msg_att())
            continue;
        std::string uid;
        const IMAPParser::nstring* body = nullptr;
        for (const auto* att : data->message_data()->msg_att()->items()) {
            if (att->type() == IMAPParser::msg_att_item::UID && att->unique_id())
                uid = std::to_string(att->unique_id()->value());
            else if (att->type() == IMAPParser::msg_att_item::BODY_SECTION && att->nstring())
                body = att->nstring();
        }
        if (uid.empty() || !body)
            continue;
        std::string text = body->value();
        got(uid, text);
    }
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
