// The pinned server certificate: a file of one or more certificates (DER,
// PEM or PKCS #7), compared byte for byte with a server's certificate.
#pragma once

#include <string>

enum class PinnedCertificateResult
{
    Found,
    NotFound,
    Unreadable, // missing file or no certificate in it
};

PinnedCertificateResult FindCertificateInFile(const std::string& path, const unsigned char* der,
                                              size_t length);
