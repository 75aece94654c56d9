// Records of secure mail that the engine, the windows and this folder share.
#pragma once

#include "security_client/WardhollowRecords.h"

#include <string>

// The rule of one secure mail exchanged with the security center: the same
// fields, in the same order, as the library's rule record.
typedef EncryptionRuleInfo EncryptionRule;

// The secure-mail options of one mail: the sender's choices on sending, the
// rights read back from a received envelope.
struct SafeMailOptions
{
    unsigned char readReceipt = 0;
    unsigned char destroyAfterReading = 0;
    unsigned char readOnly = 0;
    unsigned char forbidForward = 0;
    unsigned char offlineAllowed = 0;
    std::string secureMailId;
};
