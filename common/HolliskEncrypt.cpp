#include "common/HolliskEncrypt.h"

#include "common/DeploymentSettings.h"
#include "common/cipher/HolliskCipher.h"
#include "platform/win/Module.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

// 32 hex digits; the built-in value when the setting is not that.
std::string BlockHex(const char* key, const char* fallback)
{
    std::string hex = DeploymentSettings::GetString(key, fallback);
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        hex = fallback;
    return hex;
}

// The cipher module beside this library (the build folder and a copied or
// installed program folder alike), loaded once and kept; null (said once)
// when it cannot be loaded.
HolliskCipherEntry CipherEntry()
{
    static HolliskCipherEntry entry = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path =
            winport::FileBesideModuleOf(reinterpret_cast<const void*>(&CipherEntry), kHolliskCipherModule);
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = module ? nullptr : dlerror();
        if (module && !(entry = reinterpret_cast<HolliskCipherEntry>(dlsym(module, kHolliskCipherEntry))))
            why = "the module has no cipher entry point";
        if (!entry)
            std::fprintf(stderr, "cipher module %s not loaded (%s): cloud sign-ins fail\n", path.c_str(),
                         why ? why : "unknown error");
    });
    return entry;
}

} // namespace

std::string HolliskEncrypt::Encrypt(const std::string& password) const
{
    const HolliskCipherEntry cipher = CipherEntry();
    if (!cipher)
        return std::string();
    const std::string key = BlockHex("CloudLoginKey", kCloudLoginKeyDefault);
    const std::string iv = BlockHex("CloudLoginIv", kCloudLoginIvDefault);
    const std::string suffix = DeploymentSettings::GetString("CloudLoginSuffix", kCloudLoginSuffixDefault);
    std::string text;
    cipher(password + suffix, key, iv, text);
    return "$CE" + text;
}
