// What the engine adds to the mail library through its public classes: every
// UID of an IMAP folder in one search, the "$MDNSent" keyword (set and read
// back), many bodies in one fetch, and "gbk"/"gb2312" as names of the 8bit transfer encoding.
#pragma once

#include <vmime/net/folder.hpp>
#include <vmime/net/store.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Keyword that records on the server that a mail was saved to the cloud disk.
inline constexpr const char* kCloudSavedKeyword = "$MDNSent";

// Appends the UIDs of the open folder in the server's order ("UID SEARCH ALL").
// Throws illegal_state "Folder not open", command_error "bad response" on a
// NO/BAD answer and "invalid response" for an unexpected item. A folder that
// is not an IMAP folder leaves the list unchanged.
void listAllUIDs(vmime::shared_ptr<vmime::net::folder> folder, std::vector<std::string>& uids);

// FetchBodies keeps a mailbox selected on the store's connection
// between calls; a rename or delete of a mailbox through that store calls
// this first, so the next command selects again.
void ForgetStoreSelection(vmime::shared_ptr<vmime::net::store> store);

// Adds (bAdd) or removes the keyword on the message of the UID in the open folder.
void StoreKeyword(vmime::shared_ptr<vmime::net::folder> folder, const std::string& uid,
                  const std::string& keyword, bool bAdd);

// For the given UIDs of the open folder, whether each carries the keyword.
std::map<std::string, bool> FetchKeyword(vmime::shared_ptr<vmime::net::folder> folder,
                                         const std::vector<std::string>& uids, const std::string& keyword);

// What one FETCH answer gives of a mail's envelope (FetchEnvelopeHeaders).
struct FetchedEnvelope
{
    size_t number = 0;    // message number
    std::string uid;
    int flags = 0;        // vmime::net::message flags
    bool bCloudSaved = false;  // carries kCloudSavedKeyword
    size_t size = 0;
    std::string header;   // the asked header fields as the mail has them, blank line included
};

// UID, flags, size and only the named header fields of the given message
// numbers of the open folder, in one "FETCH (UID FLAGS RFC822.SIZE
// BODY.PEEK[HEADER.FIELDS (...)])"; each answered mail is handed to got in
// the server's order as it comes in. Throws as listAllUIDs does, and on an
// answer it cannot read: the connection must then be dropped.
void FetchEnvelopeHeaders(vmime::shared_ptr<vmime::net::folder> folder, const std::vector<size_t>& numbers,
                          const std::vector<std::string>& fields,
                          const std::function<void(FetchedEnvelope&)>& got);

// Fetches the bodies of the given UIDs of the open folder in one
// "UID FETCH (UID BODY.PEEK[])" and hands each to got(uid, body) in the
// server's order as soon as it has come in, while the answer is still being
// read; a UID the server does not answer is not handed on. A failure part-way
// throws after the bodies before it were handed on. got must not send on the
// same store meanwhile: the answer may still be coming in. Peek:
// the mails stay unread on the server. With lendTo (a login text, see
// FetchLentBody) the store's connection is lent once the answer is read,
// until the store's next command.
void FetchBodies(vmime::shared_ptr<vmime::net::folder> folder, const std::vector<std::string>& uids,
                 const std::function<void(const std::string& uid, std::string& body)>& got,
                 const std::string& lendTo = {});

// One body over a connection that another store of the same login lent with
// the mailbox of the path selected; waits for a batch in flight on it. False
// when none is lent, the wait is too long or cancelled, or the server did not
// answer the UID: the caller then fetches on its own connection.
bool FetchLentBody(const std::string& login, const vmime::net::folder::path& path, const std::string& uid,
                   std::string& body, const std::atomic<bool>& cancel);

// Takes the store's connection back from a loan before the library itself
// sends on it (folder lists, logout).
void ReclaimStoreConnection(vmime::shared_ptr<vmime::net::store> store);

// Registers "gbk" and "gb2312" for the 8bit encoder; safe to call repeatedly.
void RegisterExtraEncodings();
