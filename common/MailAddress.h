// Mail-address patterns of the account dialogs, the mail view and the
// settings lookups. Patterns must match the whole (narrow) text.
#pragma once

#include <string>

bool IsValidEmailAddress(const std::string& address);
// The domain of a valid address; empty otherwise.
std::string GetAddressDomain(const std::string& address);
// "<domain without its last label>(<user>)"; "()" for a text that is no address.
std::string GetAddressDomainName(const std::string& address);
// The server key of an address (the FolderMap.xml key); empty when it does
// not qualify.
std::string GetMailServerDomain(const wchar_t* address);
std::string GetMailServerDomain(const std::string& address);
