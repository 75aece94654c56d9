// Last-error codes that the protocol objects and the account holder leave.
#pragma once

#include <cstdint>

namespace EmailError {
constexpr uint32_t None = 0;
constexpr uint32_t NoConnection = 0x80000001;   // POP3 index list, IMAP folder operations
constexpr uint32_t BadResponse = 0x80000002;    // the library could not accept the answer
constexpr uint32_t Tls = 0x80000003;            // TLS failure
constexpr uint32_t Library = 0x80000004;        // any other mail-library failure
constexpr uint32_t OpenFailed = 0x80000005;     // could not connect or open the folder
constexpr uint32_t WrongKind = 0x80000006;      // receive kind does not fit the object
constexpr uint32_t EmptyUid = 0x80000007;       // empty server identifier
constexpr uint32_t NoMessage = 0x80000008;      // no message for the index or UID
constexpr uint32_t EmptyIndexList = 0x80000009; // empty index list
constexpr uint32_t NoPop3Folder = 0x8000000a;   // the library gave no POP3 folder
constexpr uint32_t Pop3TooLarge = 0x8000000b;   // POP3 message over the size limit
constexpr uint32_t FolderNotFound = 0x8000000c; // the folder is not there (server or model)
constexpr uint32_t BadName = 0x8000000d;        // empty or unusable folder name or identifier
constexpr uint32_t BadIndex = 0x8000000e;       // message number 0 or less
constexpr uint32_t NoAccount = 0x80000010;      // no such mail account here
constexpr uint32_t Database = 0x8000001a;       // the database did not take the change
constexpr uint32_t SmtpAuth = 0x8000001c;       // SMTP authentication failed
constexpr uint32_t UidNotInFolder = 0x8000001e; // the UID is not in the folder
constexpr uint32_t InboxRename = 0x8000001f;    // the inbox cannot be renamed, nor a folder onto it
constexpr uint32_t SmtpRecipient = 0x80020001;  // SMTP recipient unknown
} // namespace EmailError

// Largest POP3 message whose envelope is accepted (100 MiB).
constexpr uint64_t kMaxPop3MessageSize = 104857600;
