// What requests tell the security center about the program, the system, the
// user and the terminal. Gathered once per process, refilled only while empty.
#pragma once

#include <string>

struct ClientInfoCache
{
    std::string programVersion;
    std::string userName;
    std::string osName;
    std::string osBuild;
    std::string localAddress;
    std::string diskText;
    std::string TerminalId;
};

// Text of "AppVer" in <program folder>Update/VersionInfo.xml, whose root must
// also hold "UpdateServerAddress".
bool ReadProgramVersion(std::string& version);
// OS build, first IPv4 address of the host name, user name, OS name.
void ReadSystemInfo(std::string& osBuild, std::string& localAddress, std::string& userName,
                    std::string& osName);
// A stable per-machine text: the systemd/D-Bus machine id, readable without
// any privilege; "we need a temp string" when there is none.
bool ReadDiskIdText(std::string& diskText);

// Fills the empty entries of the process-wide cache and returns a copy.
// withVersion false skips the program version.
ClientInfoCache FillClientInfo(bool withVersion);
// Empties the cache (for tests that change the program folder).
void ResetClientInfo();
