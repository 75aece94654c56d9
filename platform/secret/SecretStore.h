// Secrets in the desktop's Secret Service (libsecret), one item per name and
// kind: remembered sign-in passwords by account name, the encrypted volume's
// keys by container path, mail accounts' passwords by address. Without a session bus or a Secret Service
// every call reports false and nothing is kept.
#pragma once

#include <string>

namespace SecretStore {

enum class Kind
{
    SignIn,       // the security center's remembered password, by account name
    VolumeKey,    // the encrypted volume's key, by container path
    MailPassword, // a mail account's password, by address
    MailVerify    // a mail account's second password, by address
};

// True when a Secret Service answers on the session bus.
bool Available();
bool Store(const std::wstring& account, const std::wstring& password, Kind kind = Kind::SignIn);
// False, and password untouched, when there is no item for the account.
bool Lookup(const std::wstring& account, std::wstring& password, Kind kind = Kind::SignIn);
// True when the account has no item afterwards.
bool Remove(const std::wstring& account, Kind kind = Kind::SignIn);

} // namespace SecretStore
