// Sign-in (A0201), token check (A0703) and status (A0200).
#pragma once

#include "security_client/WardhollowCommon.h"

// Starts from a plain user name and password and fills the login and account records, which the
// other two commands take as input.
class CWardhollowA0201 : public CWardhollowCommon
{
public:
    CWardhollowA0201();
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    virtual ~CWardhollowA0201();
    int CommunicateWithWardhollow(const std::string& server, const std::string& user,
                                  const std::string& password, SafeCenterLoginInfo& login,
                                  SafeCenterCurrentAccount& account);

private:
    // MD5 hex digest of the password, set before Exchange and sent as LOGIN_PWD.
    std::string m_passwordDigest;
    std::string m_server;
};

class CWardhollowA0703 : public CWardhollowCommon
{
public:
    CWardhollowA0703();
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    virtual ~CWardhollowA0703();
    // Sends login.WD_TOKEN and, on code 0, writes login.caContent.
    int CommunicateWithWardhollow(const std::string& server, SafeCenterLoginInfo& login,
                                  const SafeCenterCurrentAccount& account);
};

class CWardhollowA0200 : public CWardhollowCommon
{
public:
    CWardhollowA0200();
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    virtual ~CWardhollowA0200();
    // On code 0 writes A_STATUS and DATA_CLS_FLAG into login as well as into status.
    int CommunicateWithWardhollow(const std::string& server, SafeCenterLoginInfo& login,
                                  const SafeCenterCurrentAccount& account, SafeCenterAccountInfo& status);

private:
    // Reply values wait in these members between ParseReply and the copy to the caller; a nonzero
    // code leaves them unchanged.
    int m_status = 0;
    int m_dataClassFlag = 0;
    std::string m_replyObjId;
    std::vector<EmailInfo::tagEmailInfo> m_mails;
};
