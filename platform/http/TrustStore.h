// Certificate stores of the system roots plus extra roots, made once and
// shared by every TLS connection of the process: reading the system bundle
// costs more than a handshake. A store is made again when the system bundle
// file changes or the environment points elsewhere (SSL_CERT_FILE,
// SSL_CERT_DIR). A handed-out store is never changed again, so threads may
// verify with it at once.
#pragma once

#include <openssl/x509_vfy.h>

#include <functional>
#include <string>

namespace platform_http {

// A new reference to the store of the system roots plus the extras named by
// extraKey (empty: no extras), or null. addExtra puts the extras into a new store and says
// whether it could; it runs only when no store has that key yet. The caller
// frees the reference (X509_STORE_free).
X509_STORE* SharedTrustStore(const std::string& extraKey, const std::function<bool(X509_STORE*)>& addExtra);

// The store of the system roots plus the certificates of a PEM file (none
// when empty); the file is read again when it changes. Null when it cannot
// be read.
X509_STORE* SharedTrustStoreWithFile(const std::string& rootsFile);

} // namespace platform_http
