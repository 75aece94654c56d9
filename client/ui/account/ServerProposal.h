// The servers, ports and TLS choices proposed for a mail address: the
// security center's configuration, the shipped presets, or names built from
// the domain.
#pragma once

#include "client/settings/EmailServerSetting.h"

#include <string>
#include <vector>

class IControlCenter;

// The first preset whose domain equals the address's domain exactly; true
// and current overwritten when one matches, else current stays.
bool SelectDomainPreset(const std::vector<EmailServerSetting>& presets, const std::string& address,
                        EmailServerSetting& current);

// Fills current for the address (UTF-8). center may be null (no security center).
void FillDefaultServers(const std::vector<EmailServerSetting>& presets, IControlCenter* center,
                        const std::string& address, EmailServerSetting& current);

// The servers and ports the fields show for a preset and the protocol and
// TLS choices shown.
std::string ProposedReceiveServer(const EmailServerSetting& s, bool pop3);
std::string ProposedReceivePort(const EmailServerSetting& s, bool pop3, bool tls);
std::string ProposedSendPort(const EmailServerSetting& s, bool tls);
