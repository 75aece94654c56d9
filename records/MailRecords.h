// Value records that carry accounts and mails through the engine, the
// database and the windows. All are plain values: copies own their strings
// and lists.
#pragma once

#include "common/EmailAttachItem.h"

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<EmailAttachItem> EmailAttachList;

// Between the shown text parts of a body: each piece is cleaned on its own,
// so that markup left open by one part cannot take in the next.
inline constexpr const char* kMailPartBreak = "<!--mail-part-->";

// One mail account with its server settings. Field order is the column order
// of table Account.
struct MailAccountInfo
{
    int32_t Id = 0;
    std::wstring aDisplayName;
    std::wstring aEmailAddress; // the account's key everywhere in the engine
    int32_t aReceiveType = 0;   // 0 IMAP, 1 POP3
    std::wstring aPop3IMAP;
    int32_t aPop3IMAPPort = 0; // 0: the protocol's default port
    bool aIsPop3IMAPSSL = false;
    std::wstring aSmtp;
    int32_t aSmtpPort = 0; // 0: the protocol's default port
    bool aIsSmtpSSL = false;
    std::wstring aPassword; // clear text here; enciphered in the database
    std::wstring aVerifyPassword;
    int32_t aAccountType = 0;
    bool aIsSync = false;
    bool aIsAutoRecv = false;
    int32_t aRecvTimeSpan = 0; // minutes between automatic receives
    std::wstring aEncryptSerAddr;
    std::wstring aEnterpriseContactsSerAddr;
    std::wstring aUlverinSerAddr;
    bool aIsSM9Salt = false;
};

// One mail: header data, flags, attachment list and cache path. The bodies
// are not part of the record; they are read on demand.
struct MailEnvelope
{
    int32_t ID = 0; // unique over all accounts; given when first queued for insertion
    int32_t mSequenceNumber = 0;
    int32_t mCaseID = 0;
    int32_t mReplyMailID = 0;
    int32_t mFwMailID = 0;
    std::wstring mCharset;
    std::wstring mTrueFromIP;
    std::wstring mOtherInfo;
    bool mIsRead = false;
    bool mIsFlag = false;
    int32_t mPriority = 0;
    bool mIsAskReadReply = false;
    std::wstring mUidl; // IMAP UID (decimal text) or POP3 UIDL
    std::wstring mFrom;
    std::wstring mSubject;
    std::wstring mTo; // mailbox texts separated by ";"
    std::wstring mCc;
    std::wstring mBcc;
    std::wstring mCreateDate; // "%04d-%02d-%02d %02d:%02d:%02d"
    int32_t mSize = 0;
    std::wstring mMessageID;
    EmailAttachList mAttachmentList;
    std::wstring mSourceSaveFile; // the mail's cache folder; empty until the body is fetched
    int32_t mMailType = 0;        // units digit: 0 plain, 1 SM9, 2 secure envelope, 3 both
    std::wstring mMailType_Text2;
    bool mHasAttach = false;
    bool mIsSaveCloud = false;
    std::wstring mAccountAddress; // stored as the account's row id instead
    std::wstring mFolderPath;     // parts joined with "/"; stored as the folder's row id instead
    // An answer's thread for the message built from this record ("left@right"
    // identifiers, References separated by blanks); not stored.
    std::wstring mInReplyTo;
    std::wstring mReferences;
    // The folder as the mailbox tree names it, for the folder column of the
    // frequent-folder group; set by the mail view, never stored.
    std::wstring mFolderDisplayName;
};

// The result record of the engine's callbacks, passed by value.
struct MailTaskResult
{
    int32_t code = 0;
    int32_t value = 0;
    std::wstring text;
};

// Runs on the engine thread that completes the work; it must not block it.
typedef void (*MailTaskCallback)(MailTaskResult result, void* pContext);

// Other parts of the engine know the same two types by these names.
typedef MailTaskResult EmailNotifyInfo;
typedef MailTaskCallback EmailNotifyProc;

// One mail whose body is to be fetched, with the requester's callback.
struct EmailFetchTask
{
    MailEnvelope envelope;
    std::wstring strAccount;
    std::wstring strFolder;
    MailTaskCallback pfnCallback = nullptr;
    void* pContext = nullptr;
};

// One EmailBox row as the control center loads it.
struct MailFolderRow
{
    int32_t ID = 0;
    std::wstring bName;
    int32_t bParentid = 0;
    std::vector<MailEnvelope> emails;
};
