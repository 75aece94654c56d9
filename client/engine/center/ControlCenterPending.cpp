// Operations whose work is not part of this build yet: send, secure mail,
// security-center accounts, mail state and marks, signatures, account
// operations, account check and single-mail content. Each fails plainly.
#include "client/engine/center/ControlCenter.h"

int32_t CControlCenter::UpdatePassword(const std::wstring&, const std::wstring&, const std::wstring&)
{
    return kErrorNotAvailable;
}
int32_t CControlCenter::ReceivePassword(const std::wstring&, wchar_t*, int32_t&)
{
    return kErrorNotAvailable;
}
bool CControlCenter::DecryptEmail(const std::wstring&, const std::wstring&, int32_t, std::wstring&,
                                  EmailAttachList&, bool&, SafeMailOptions*)
{
    return false;
}
bool CControlCenter::GetAddressConfiguration(const std::wstring&, EmailServerSetting&)
{
    return false;
}
bool CControlCenter::GetSafeCenterAccounts(std::vector<SecurityAccountInfo>&)
{
    return false;
}
bool CControlCenter::SendPhoneVerificationCode(std::wstring, std::wstring, int32_t& code)
{
    code = kErrorNotAvailable;
    return false;
}
bool CControlCenter::RegisterSafeCenterAccount(std::wstring, std::wstring, std::wstring, std::wstring,
                                               int32_t& code, std::wstring&)
{
    code = kErrorNotAvailable;
    return false;
}
int32_t CControlCenter::LoginSafeCenter(std::wstring, std::wstring)
{
    return kErrorNotAvailable;
}
bool CControlCenter::LogoutSafeCenter()
{
    return false;
}
bool CControlCenter::DeleteSafeCenterAccount(std::wstring)
{
    return false;
}
bool CControlCenter::WithdrawEmail(const std::wstring&, int32_t, const std::wstring&)
{
    return false;
}
