// Encryption-rule commands: upload (A0704), query (A0705) and withdrawal
// (A0706). The account part travels under a key derived from the request
// GUID, the business part wrapped with the account certificate's RSA key.
#pragma once

#include "security_client/WardhollowCommon.h"

class CWardhollowRuleCommand : public CWardhollowCommon
{
public:
    bool PrepareRequest(const std::string& server) override;
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    // One exchange with the token check and resend on an expired sign-in.
    int CommunicateWithWardhollow(const std::string& server, const EncryptionRuleInfo& rule,
                                  const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account);

protected:
    CWardhollowRuleCommand(const char* cmd);
    ~CWardhollowRuleCommand() = default;
    // Business JSON of the command (before RSA wrapping).
    virtual std::string BusinessJson() = 0;
    // Code of a reply (plain XML, or RSA-wrapped and percent-encoded).
    virtual int ReadRuleReply(const std::string& reply);
    // Whether a failed token check or an unanswered resend keeps the first
    // code (else: the check's result, and -1 for no reply).
    virtual bool KeepsFirstCode() const { return false; }
    Json::Value ClientKeys(Json::Value object) const;
    // RSA-wraps the business JSON, building it first when rebuild is set.
    void WrapBusiness(bool rebuild);

    EncryptionRuleInfo m_rule;
    // Retried sends; the last reply as sent back.
    bool m_retrySoapFault = false;
    bool m_retryKeptCode = false;
};

class CWardhollowA0704 : public CWardhollowRuleCommand
{
public:
    CWardhollowA0704();
    virtual ~CWardhollowA0704();

protected:
    std::string BusinessJson() override;
};

class CWardhollowA0705 : public CWardhollowRuleCommand
{
public:
    CWardhollowA0705();
    virtual ~CWardhollowA0705();
    // The exchange, then the out record's rule fields from the reply.
    int CommunicateWithWardhollow(const std::string& server, const EncryptionRuleInfo& query,
                                  const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account,
                                  EncryptionRuleInfo& out);

protected:
    std::string BusinessJson() override;
    int ReadRuleReply(const std::string& reply) override;
    bool KeepsFirstCode() const override { return true; }

private:
    std::string m_emailId, m_emailFlag, m_key, m_email;
    std::vector<std::string> m_emailList;
};

class CWardhollowA0706 : public CWardhollowRuleCommand
{
public:
    CWardhollowA0706();
    virtual ~CWardhollowA0706();

protected:
    std::string BusinessJson() override;
};
