// Deployment values of the security-center client. None of them is ever
// logged or traced.
#pragma once

#include <string>

struct WardhollowSettings
{
    std::string checkText;     // 11 characters shared with the security center
    std::string replyKey;      // 24-character Triple-DES key of mail passwords
    std::string defaultHost;   // the operator's security-center host
    std::string caFile;        // extra CA bundle for https servers; empty: system
    std::string programFolder; // folder of the main program, with trailing '/'
};

// The values in force. On first use they are read from the program folder's
// "config/Deployment.xml" (elements SecurityCenterCheckText,
// SecurityCenterReplyKey, SecurityCenterDefaultHost, SecurityCenterCaFile)
// unless SetWardhollowSettings came first.
WardhollowSettings GetWardhollowSettings();
void SetWardhollowSettings(const WardhollowSettings& settings);

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();
