// Operations whose work is not part of this build yet: message-file import,
// loading and building. Each fails plainly.
#include "client/engine/center/ControlCenter.h"

bool CControlCenter::ImportEmail(const std::wstring&, const std::wstring&, const std::wstring&, bool)
{
    return false;
}
bool CControlCenter::LoadEmlFile(const std::wstring&, const std::wstring&, MailEnvelope&, std::string&)
{
    return false;
}
bool CControlCenter::BuildEmail(MailEnvelope&, const std::string&, const std::wstring&, int32_t)
{
    return false;
}
