// Deployment values of the security-center client. None of them is ever
// logged or traced.
#pragma once

#include <string>

struct WardhollowSettings
{
    std::string checkText;   // 11 characters shared with the security center
    std::string replyKey;    // 24-character Triple-DES key of mail passwords
    std::string defaultHost; // the operator's security-center host
    std::string caFile;      // extra CA bundle for https servers; empty: system
    std::string dataFolder;  // certificates and Update/VersionInfo.xml (GetDataFolderA), trailing '/'
};

// The values in force: the deployment settings (keys SecurityCenterCheckText,
// SecurityCenterReplyKey, SecurityCenterDefaultHost, SecurityCenterCaFile),
// read anew on each call, unless SetWardhollowSettings fixed them.
WardhollowSettings GetWardhollowSettings();
// Fixes the values (tests); an empty dataFolder means the data folder.
void SetWardhollowSettings(const WardhollowSettings& settings);
// Back to the deployment settings.
void ClearWardhollowSettings();
