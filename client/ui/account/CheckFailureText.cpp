#include "client/ui/account/CheckFailureText.h"

#include "client/engine/protocol/EmailErrors.h"
#include "client/ui/frame/UIText.h"

namespace {

constexpr UINT kPasswordText = 10332;    // "Email address or password error!"
constexpr UINT kCertificateText = 10036; // "Certificate authentication failure"
constexpr UINT kConnectText = 8149;      // "Failed to connect to the server"
constexpr UINT kProtocolText = 10389;    // the answer does not fit the protocol
constexpr UINT kSilentText = 10390;      // no usable answer in time
constexpr UINT kBodyFetchText = 10398;   // a body could not be fetched
constexpr UINT kReceiveText = 10399;     // receiving failed, cause unknown

std::wstring Text(UINT id)
{
    // The window's table holds only the texts it loaded.
    const std::wstring loaded = UIText[id];
    return loaded.empty() ? ReadUIText(id) : loaded;
}

std::wstring WithHost(UINT id, const std::wstring& host)
{
    return host.empty() ? Text(id) : Text(id) + L": " + host;
}

} // namespace

std::wstring CheckFailureText(int32_t error, const std::wstring& host)
{
    switch (static_cast<uint32_t>(error)) {
    case EmailError::SmtpAuth:
        return Text(kPasswordText);
    case EmailError::Tls:
        return WithHost(kCertificateText, host);
    case EmailError::OpenFailed:
        return WithHost(kConnectText, host);
    case EmailError::BadResponse:
        return WithHost(kProtocolText, host);
    case EmailError::Library:
        return WithHost(kSilentText, host);
    default:
        return Text(kPasswordText);
    }
}

std::wstring ReceiveFailureText(int32_t error, const std::wstring& host)
{
    switch (static_cast<uint32_t>(error)) {
    case EmailError::SmtpAuth:
    case EmailError::Tls:
    case EmailError::OpenFailed:
    case EmailError::BadResponse:
    case EmailError::Library:
        return CheckFailureText(error, host);
    default:
        return WithHost(kReceiveText, host);
    }
}

std::wstring BodyFetchFailureText()
{
    return Text(kBodyFetchText);
}
