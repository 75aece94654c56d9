/*
 * Stores, finds and removes passwords through libsecret's blocking calls. Each call first checks
 * for a session bus address, then converts the account to UTF-8 and uses it as the "account"
 * attribute, under a schema picked by kind. The schema name keeps kinds apart, so one account may
 * hold an item of each kind. Errors are freed and reported only as false.
 */
#include "platform/secret/SecretStore.h"

#include "platform/win/Utf8Codec.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace {

// The attribute list ends at the entry with a null name. The schema keeps the name pointer itself,
// so name must outlive it, as a string literal does.
SecretSchema MakeSchema(const char* name)
{
    return {name,
            SECRET_SCHEMA_NONE,
            {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr};
}

// The array order must follow the enumerators of Kind, since the kind's value is the index:
// VolumeKey is 1 and picks the second schema. The array is static because callers receive a
// pointer into it.
const SecretSchema* Schema(SecretStore::Kind kind)
{
    static const SecretSchema schemas[] = {
        MakeSchema("org.brannock.SecurityCenterAccount"), MakeSchema("org.brannock.VolumeKey"),
        MakeSchema("org.brannock.MailPassword"), MakeSchema("org.brannock.MailVerifyPassword")};
    return &schemas[static_cast<int>(kind)];
}

// Text for people browsing their keyring; lookups go by schema and account, not by label. Its
// array follows the order of Kind too.
std::string Label(SecretStore::Kind kind, const std::string& name)
{
    static const char* const labels[] = {"Sign-in password of ", "Key of the encrypted volume ",
                                         "Mail password of ", "Second mail password of "};
    return labels[static_cast<int>(kind)] + name;
}

bool HasSessionBus()
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

} // namespace

namespace SecretStore {

bool Available()
{
    if (!HasSessionBus())
        return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!service)
        return false;
    g_object_unref(service);
    return true;
}

bool Store(const std::wstring& account, const std::wstring& password, Kind kind)
{
    if (!HasSessionBus())
        return false;
    const std::string name = winport::WideToUtf8(account.c_str());
    const std::string secret = winport::WideToUtf8(password.c_str());
    const std::string label = Label(kind, name);
    GError* error = nullptr;
    // An item with the same schema and account in the default collection is updated, not doubled.
    // The last nullptr ends the attribute list.
    const gboolean ok =
        secret_password_store_sync(Schema(kind), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                   nullptr, &error, "account", name.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

bool Lookup(const std::wstring& account, std::wstring& password, Kind kind)
{
    if (!HasSessionBus())
        return false;
    const std::string name = winport::WideToUtf8(account.c_str());
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(kind), nullptr, &error, "account", name.c_str(), nullptr);
    if (error)
        g_error_free(error);
    // Null means either an error or no such item; both leave password as it was.
    if (!secret)
        return false;
    // Copy before freeing: secret_password_free also wipes the buffer.
    password = winport::Utf8ToWide(secret);
    secret_password_free(secret);
    return true;
}

bool Remove(const std::wstring& account, Kind kind)
{
    if (!HasSessionBus())
        return false;
    const std::string name = winport::WideToUtf8(account.c_str());
    GError* error = nullptr;
    secret_password_clear_sync(Schema(kind), nullptr, &error, "account", name.c_str(), nullptr);
    // The call's own result is false when nothing was there to remove, so success is read from
    // error instead. Removing a missing item therefore counts as success.
    const bool ok = error == nullptr;
    if (error)
        g_error_free(error);
    return ok;
}

} // namespace SecretStore
