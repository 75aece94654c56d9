// Registration (A01021), verification codes (A0106, A0107, A0110),
// passwords (A0109) and the stored encryption secret (A0401, A0402).
#pragma once

#include "security_client/WardhollowCommon.h"

// Registers an account in one exchange. The request data goes in through m_accountInfo, and
// ParseReply collects the answer in members, from which CommunicateWithWardhollow fills the
// caller's records.
class CWardhollowA01021 : public CWardhollowCommon
{
public:
    CWardhollowA01021();
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    virtual ~CWardhollowA01021();
    // On 0: login takes the new identity and certificate, mail the first mail
    // account of the reply (when there is one).
    int CommunicateWithWardhollow(const std::string& server, const SafeCenterAccountInfo& account,
                                  SafeCenterLoginInfo& login, EmailInfo::tagEmailInfo& mail);

private:
    // The caller's account as copied by the last CommunicateWithWardhollow call; BuildRequestBody
    // reads it.
    SafeCenterAccountInfo m_accountInfo;
    std::string m_regMail;
    // Holds every account of the last good reply, though only the first is handed to the caller.
    std::vector<EmailInfo::tagEmailInfo> m_mails;
};

// Commands whose reply gives only a code; members are their body's members.
class CWardhollowCodeCommand : public CWardhollowCommon
{
public:
    bool BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid) override;
    int ParseReply(const std::string& reply) override;
    int CommunicateWithWardhollow(const std::string& server) { return Exchange(server); }

protected:
    CWardhollowCodeCommand(const char* cmd, const char* type, ClientInfoUse use)
        : CWardhollowCommon(cmd, type, use)
    {
    }
    // Being protected, it keeps outside code from deleting a command through a pointer to this
    // class.
    ~CWardhollowCodeCommand() = default;
    // Starts as an empty object, not null, so it is a valid body even before keys are set. Derived
    // constructors fill it, and BuildRequestBody only reads it.
    Json::Value m_members{Json::objectValue};
};

class CWardhollowA0106 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0106(const std::string& accountName, const std::string& phone);
    virtual ~CWardhollowA0106();
};

// Puts its values into one nested object, with a fixed client type and the caller's opType.
class CWardhollowA0107 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0107(const std::string& accountName, const std::string& phone, const std::string& opType);
    virtual ~CWardhollowA0107();
};

class CWardhollowA0110 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0110(const std::string& phone, const std::string& code);
    virtual ~CWardhollowA0110();
};

class CWardhollowA0109 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0109(const std::string& userName, const std::string& phone, const std::string& type,
                     const std::string& oldPwd, const std::string& newPwd, const std::string& verifyCode);
    virtual ~CWardhollowA0109();
};

// Fetches the stored secret. Call CommunicateWithWardhollow first and read Secret() only after it
// returned 0.
class CWardhollowA0401 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0401(const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account);
    int ParseReply(const std::string& reply) override;
    virtual ~CWardhollowA0401();
    // Refers to the member itself, so it is valid only while the command lives, and a later
    // successful reply changes it.
    const std::string& Secret() const { return m_secret; }

private:
    std::string m_secret;
};

// Replaces the stored secret; the inherited ParseReply reports nothing but the code, so there is
// no result to read afterwards.
class CWardhollowA0402 : public CWardhollowCodeCommand
{
public:
    CWardhollowA0402(const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account,
                     const std::string& oldSecret, const std::string& newSecret);
    virtual ~CWardhollowA0402();
};
