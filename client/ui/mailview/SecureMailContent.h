// A decrypted secure mail on its way from the decryption worker to the
// window that shows it (the reading pane, the detail window).
#pragma once

#include "records/MailRecords.h"
#include "client/secure/SecureRecords.h"

#include <cstdint>
#include <string>

struct SecureMailContent
{
    std::wstring html;
    EmailAttachList attachments;
    std::wstring cacheFile;
    std::wstring subject;
    std::wstring date;
    std::wstring account;
    std::wstring folder;
    // The raw From header: the read receipt goes there.
    std::wstring sender;
    SafeMailOptions options;
    // 1 SM9, 2 secure envelope, 3 both.
    int kind = 0;
    int mailId = -1;
    bool isRead = false;
    // The engine read the envelope's rights (false for a bare SM9 mail).
    bool optionsPresent = false;
    // The worker's outcome: a failed decryption comes back too, so that its
    // message and the forgotten password are handled on the user-interface
    // thread.
    bool decrypted = false;
    int32_t code = 0;
};

// The security center's code for a mail its sender withdrew.
inline constexpr int32_t kWithdrawnCode = 40;
