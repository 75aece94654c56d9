// Remembered sign-in passwords in the desktop's Secret Service (libsecret),
// one item per account name. Without a session bus or a Secret Service every
// call reports false and nothing is kept.
#pragma once

#include <string>

namespace SecretStore {

// True when a Secret Service answers on the session bus.
bool Available();
bool Store(const std::wstring& account, const std::wstring& password);
// False, and password untouched, when there is no item for the account.
bool Lookup(const std::wstring& account, std::wstring& password);
// True when the account has no item afterwards.
bool Remove(const std::wstring& account);

} // namespace SecretStore
