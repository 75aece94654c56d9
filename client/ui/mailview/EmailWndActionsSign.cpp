// Every account has a signature named after its address to fall back on.
#include "client/ui/mailview/EmailWnd.h"
#include "common/StringUtil.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/mailview/MailAction.h"


void CEmailWnd::EnsureDefaultSignatures()
{
    IControlCenter* center = GetControlCenter();
    std::list<SignInfo>* signs = nullptr;
    if (!center || !center->GetSignList(signs) || !signs || m_bReceiveBlocked)
        return;
    for (const MailAccountInfo& account : g_listAccount) {
        if (m_bReceiveBlocked)
            return;
        const std::wstring& address = account.aEmailAddress;
        const SignInfo* found = nullptr;
        for (const SignInfo& s : *signs)
            if (EqualsNoCase(s.bSignName, address)) {
                found = &s;
                break;
            }
        if (found) {
            const int32_t fallback = found->Id;
            // Out pointers start null: the engine leaves them alone for a choice it lacks.
            SignInfo* newMail = nullptr;
            SignInfo* reply = nullptr;
            center->GetAccountSign(address, newMail, reply);
            if (newMail && reply)
                continue;
            center->SetAccountSign(address, newMail ? newMail->Id : fallback, reply ? reply->Id : fallback);
            continue;
        }
        SignInfo made;
        made.bSignName = address;
        made.bSignBody = address;
        if (center->AddSign(made))
            center->SetAccountSign(address, made.Id, made.Id);
    }
}
