// The sign-in password encoding of the cloud-disk service: "$CE" + Base64
// (a line feed after every 72 characters and at the end) of AES-128-CBC with
// PKCS #7 padding over the password followed by a fixed suffix. Key, IV and
// suffix are the deployment's ("CloudLoginKey", "CloudLoginIv" as 32 hex
// digits, "CloudLoginSuffix" as 8 characters); the service must use the same.
#pragma once

#include <string>

// Built-in deployment values, shared with the test peer.
constexpr const char* kCloudLoginKeyDefault = "5b1f0e9a37c24d68a0e3f1b7c9d2468e";
constexpr const char* kCloudLoginIvDefault = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kCloudLoginSuffixDefault = "Ul#v9Qe2";

class HolliskEncrypt
{
public:
    virtual ~HolliskEncrypt() = default;
    std::string Encrypt(const std::string& password) const;
};
