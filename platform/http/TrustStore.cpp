#include "platform/http/TrustStore.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace platform_http {

namespace {

// Size, time and inode: a replaced or rewritten file gets a new version.
std::string FileVersion(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::string();
    return std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ino);
}

} // namespace

X509_STORE* SharedTrustStore(const std::string& extraKey, const std::function<bool(X509_STORE*)>& addExtra)
{
    static std::mutex lock;
    // Never destroyed: a connection may still hold a store while the process ends.
    static auto& stores = *new std::map<std::string, X509_STORE*>;
    // The system store is where the environment points it, as it is read.
    const char* envFile = std::getenv(X509_get_default_cert_file_env());
    const char* envDir = std::getenv(X509_get_default_cert_dir_env());
    const std::string systemFile = envFile ? envFile : X509_get_default_cert_file();
    const std::string key = systemFile + "|" + FileVersion(systemFile) + "|" +
                            (envDir ? envDir : X509_get_default_cert_dir()) + "|" + extraKey;
    std::lock_guard<std::mutex> hold(lock);
    auto found = stores.find(key);
    if (found == stores.end()) {
        X509_STORE* made = X509_STORE_new();
        if (!made)
            return nullptr;
        X509_STORE_set_default_paths(made);
        if (addExtra && !addExtra(made)) {
            X509_STORE_free(made);
            return nullptr;
        }
        found = stores.emplace(key, made).first;
    }
    X509_STORE_up_ref(found->second);
    return found->second;
}

X509_STORE* SharedTrustStoreWithFile(const std::string& rootsFile)
{
    if (rootsFile.empty())
        return SharedTrustStore(std::string(), nullptr);
    const std::string version = FileVersion(rootsFile);
    if (version.empty())
        return nullptr;
    return SharedTrustStore("file|" + rootsFile + "|" + version, [&rootsFile](X509_STORE* store) {
        return X509_STORE_load_file(store, rootsFile.c_str()) == 1;
    });
}

} // namespace platform_http
