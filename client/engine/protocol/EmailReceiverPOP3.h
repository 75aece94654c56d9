// Receiver of an account that receives over POP3: no folders (names are
// ignored), the message list is the UIDL list, envelopes are read message by
// message and one over 100 MiB is refused.
#pragma once

#include "client/engine/protocol/EmailReceiver.h"

class CEmailReceiverPOP3 : public CEmailReceiver
{
public:
    ~CEmailReceiverPOP3() override = default;
    bool GetFolderList(std::vector<std::string>& folders) override;
    bool OpenFolder(const std::string& folder, std::map<int, std::string>& uids, int maxCount) override;
    bool FetchByIndex(int index, MailEnvelope& envelope) override;
    bool FetchEnvelopes(std::vector<int> indexes, std::vector<MailEnvelope>& envelopes) override;
    bool FetchBody(const std::string& folder, const std::string& uid, std::string& raw,
                   vmime::utility::progressListener* progress) override;
    bool FetchBodyByIndex(const std::string& folder, int index, std::string& raw,
                          vmime::utility::progressListener* progress) override;
    bool SetCurrentFolder(const std::string& folder) override;

private:
    std::map<int, std::string> m_uidls;
};
