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
constexpr UINT kRefusedText = 10257;     // the server answered with an error
constexpr UINT kDatabaseText = 10255;    // the database did not take the folder
constexpr UINT kOtherText = 10259;       // other errors, or the network
constexpr UINT kFolderNameText = 10392;  // a folder name that cannot be used
constexpr UINT kNoFolderText = 10393;    // the folder is not there

std::wstring Text(UINT id)
{
    // The window's table holds only the texts it loaded.
    return TableOrLibraryText(id);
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

std::wstring FolderFailureText(uint32_t error, const std::wstring& serverText)
{
    auto withAnswer = [&](UINT id) { return serverText.empty() ? Text(id) : Text(id) + L" " + serverText; };
    switch (error) {
    case EmailError::BadName:
    case EmailError::InboxRename:
        return Text(kFolderNameText);
    case EmailError::FolderNotFound:
        return Text(kNoFolderText);
    case EmailError::Library:
        return withAnswer(kRefusedText);
    case EmailError::Database:
        return Text(kDatabaseText);
    case EmailError::SmtpAuth:
    case EmailError::Tls:
    case EmailError::OpenFailed:
    case EmailError::BadResponse:
        return CheckFailureText(static_cast<int32_t>(error), L"");
    case EmailError::NoConnection:
        return CheckFailureText(static_cast<int32_t>(EmailError::OpenFailed), L"");
    default:
        return withAnswer(kOtherText);
    }
}

std::wstring BodyFetchFailureText()
{
    return Text(kBodyFetchText);
}
