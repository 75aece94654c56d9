/*
 * Turns account data into JSON request bodies and keeps what the replies bring back. The code
 * commands fill m_members in their constructors, so one shared BuildRequestBody serves them all
 * and sending needs nothing but the server. CWardhollowA01021 instead stores the caller's account
 * before Exchange, builds its body from that copy, and hands results to the caller only when the
 * code is 0. CWardhollowA0401 is the one code command that also keeps a value from its reply.
 */
#include "security_client/WardhollowAccountCommands.h"

#include "security_client/WardhollowCrypto.h"

namespace {

// The account object shared by A0401 and A0402. The name and OBJ_ID come from login, but SYS_ID
// and SYS_SUID come from the current account, not from the fields of the same name in login.
Json::Value StoredSecretAccount(const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account)
{
    Json::Value a(Json::objectValue);
    a["OBJ_NAME"] = login.OBJ_NAME;
    a["OBJ_ID"] = login.OBJ_ID;
    a["SYS_ID"] = account.SYS_ID;
    a["SYS_SUID"] = account.SYS_SUID;
    a["OBJ_DESCRIPTION"] = "";
    return a;
}

} // namespace

CWardhollowA01021::CWardhollowA01021() : CWardhollowCommon("A01021", "0", ClientInfoUse::Full) {}
CWardhollowA01021::~CWardhollowA01021() = default;

bool CWardhollowA01021::BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid)
{
    Json::Value root(Json::objectValue);
    Json::Value info = ClientInfoJson(false);
    root["vobjClientInfo"] = info;
    Json::Value acnt(Json::objectValue);
    acnt["OBJ_ID"] = m_accountInfo.OBJ_ID;
    acnt["ENC_PW_DATA"] = m_accountInfo.ENC_PW_DATA;
    acnt["OBJ_NAME"] = m_accountInfo.OBJ_ID;
    acnt["OBJ_PHONE"] = m_accountInfo.OBJ_PHONE;
    acnt["CODE"] = m_accountInfo.CODE;
    root["vobjNewLoginAcnt"] = acnt;
    body = FinishBody(root, cmd, guid);
    return true;
}

int CWardhollowA01021::ParseReply(const std::string& reply)
{
    Json::Value json;
    // A nonzero code returns before any member is written, so results of an earlier reply stay as
    // they were.
    int code = ReadReply(reply, false, json);
    if (code != 0)
        return code;
    const Json::Value& unify = json["vobjNewUnifyAcnt"];
    m_login.SYS_ID = JsonText(unify, "SYS_ID");
    m_login.SYS_SUID = JsonText(unify, "SYS_SUID");
    m_login.OBJ_ID = JsonText(unify, "OBJ_ID");
    m_regMail = JsonText(json["vobjNewLoginAcnt"], "REG_MAIL");
    m_login.caContent = JsonText(json, "caContent");
    // Cleared first, so that a reused object does not mix accounts of an earlier reply with the
    // new ones.
    m_mails.clear();
    // On a non-const Json::Value, operator[] gives a null value for an absent member; that fails
    // isArray and leaves m_mails empty.
    const Json::Value& list = json["vobjMailList"];
    if (list.isArray())
        for (const Json::Value& item : list)
            m_mails.push_back(ReadMailAccount(item, m_replyKey, false, 8));
    return 0;
}

int CWardhollowA01021::CommunicateWithWardhollow(const std::string& server,
                                                 const SafeCenterAccountInfo& account,
                                                 SafeCenterLoginInfo& login, EmailInfo::tagEmailInfo& mail)
{
    // Must come before Exchange, since BuildRequestBody takes the account from this member and not
    // from an argument.
    m_accountInfo = account;
    int code = Exchange(server);
    if (code != 0)
        return code;
    if (!m_mails.empty()) {
        const EmailInfo::tagEmailInfo& first = m_mails.front();
        // Saved before the whole record is overwritten: the caller's two server addresses are put
        // back afterwards, and everything else comes from the reply's first account. A reply
        // without mail accounts leaves mail untouched.
        MailConfigData kept = mail.CONFIG_DATA;
        mail = first;
        mail.CONFIG_DATA.enterprisecontactsseraddr = kept.enterprisecontactsseraddr;
        mail.CONFIG_DATA.encryptseraddr = kept.encryptseraddr;
    }
    login.SYS_ID = m_login.SYS_ID;
    login.SYS_SUID = m_login.SYS_SUID;
    login.OBJ_ID = m_login.OBJ_ID;
    // The name becomes the REG_MAIL of the reply, not a name the caller supplied.
    login.OBJ_NAME = m_regMail;
    login.caContent = m_login.caContent;
    // The certificate arrives as Base64 text and is decoded for the file, while login keeps the
    // encoded text. Without a SYS_ID there is nothing to file it under, so saving is skipped.
    if (!m_login.SYS_ID.empty())
        SaveCertificateFile(m_login.SYS_ID, Base64Decode(m_login.caContent));
    return 0;
}

bool CWardhollowCodeCommand::BuildRequestBody(std::string& body, const std::string& cmd,
                                              const std::string& guid)
{
    // Works on a copy, so whatever FinishBody adds leaves m_members as the constructor set it and
    // the body can be built again.
    Json::Value root = m_members;
    body = FinishBody(root, cmd, guid);
    return true;
}

int CWardhollowCodeCommand::ParseReply(const std::string& reply)
{
    Json::Value json;
    return ReadReply(reply, false, json);
}

CWardhollowA0106::CWardhollowA0106(const std::string& accountName, const std::string& phone)
    : CWardhollowCodeCommand("A0106", "0", ClientInfoUse::None)
{
    // These two members sit at the top level of the body; the other code commands nest theirs in a
    // named object.
    m_members["OBJ_ID"] = accountName;
    m_members["PHONE"] = phone;
}
CWardhollowA0106::~CWardhollowA0106() = default;

CWardhollowA0107::CWardhollowA0107(const std::string& accountName, const std::string& phone,
                                   const std::string& opType)
    : CWardhollowCodeCommand("A0107", "0", ClientInfoUse::None)
{
    Json::Value code(Json::objectValue);
    code["OBJ_ID"] = accountName;
    code["PHONE"] = phone;
    code["CLIENTTYPE"] = "1";
    // The caller chooses the operation here, whereas CWardhollowA0110 always sends "11".
    code["OPTYPE"] = opType;
    m_members["vobjTWdRegistCode"] = code;
}
CWardhollowA0107::~CWardhollowA0107() = default;

CWardhollowA0110::CWardhollowA0110(const std::string& phone, const std::string& code)
    : CWardhollowCodeCommand("A0110", "0", ClientInfoUse::None)
{
    Json::Value reg(Json::objectValue);
    // Sent present but empty, because this command takes a phone and a code but no account name.
    reg["OBJ_ID"] = "";
    reg["PHONE"] = phone;
    reg["CLIENTTYPE"] = "1";
    reg["OPTYPE"] = "11";
    reg["CODE"] = code;
    m_members["registCode"] = reg;
}
CWardhollowA0110::~CWardhollowA0110() = default;

CWardhollowA0109::CWardhollowA0109(const std::string& userName, const std::string& phone,
                                   const std::string& type, const std::string& oldPwd,
                                   const std::string& newPwd, const std::string& verifyCode)
    : CWardhollowCodeCommand("A0109", "0", ClientInfoUse::None)
{
    // All six values come from the caller unchanged; none is fixed here, and the member names are
    // in mixed case, unlike in the other commands.
    Json::Value acnt(Json::objectValue);
    acnt["userName"] = userName;
    acnt["phone"] = phone;
    acnt["type"] = type;
    acnt["oldPwd"] = oldPwd;
    acnt["newPwd"] = newPwd;
    acnt["verifyCode"] = verifyCode;
    m_members["vobjUpLoginAcnt"] = acnt;
}
CWardhollowA0109::~CWardhollowA0109() = default;

CWardhollowA0401::CWardhollowA0401(const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account)
    : CWardhollowCodeCommand("A0401", "1", ClientInfoUse::SystemOnly)
{
    m_members["vobjCurUnifyAcnt"] = StoredSecretAccount(login, account);
}
CWardhollowA0401::~CWardhollowA0401() = default;

int CWardhollowA0401::ParseReply(const std::string& reply)
{
    Json::Value json;
    int code = ReadReply(reply, false, json);
    // Stored only on code 0, so a failed exchange leaves the previous secret, or the initial empty
    // one, in place.
    if (code == 0)
        m_secret = JsonText(json["vobjClientEncrypt"], "ENSCRYPT");
    return code;
}

CWardhollowA0402::CWardhollowA0402(const SafeCenterLoginInfo& login, const SafeCenterCurrentAccount& account,
                                   const std::string& oldSecret, const std::string& newSecret)
    : CWardhollowCodeCommand("A0402", "1", ClientInfoUse::SystemOnly)
{
    m_members["vobjCurUnifyAcnt"] = StoredSecretAccount(login, account);
    Json::Value req(Json::objectValue);
    // The three identifiers stay empty in this object; the filled ones travel in vobjCurUnifyAcnt.
    req["SYS_ID"] = "";
    req["SYS_SUID"] = "";
    req["OBJ_ID"] = "";
    // Both secrets leave as Md5Hex digests. The constructor takes the old one first, and swapped
    // arguments would still compile as both are strings.
    req["NEW_ENSCRYPT"] = Md5Hex(newSecret);
    req["OLD_ENSCRYPT"] = Md5Hex(oldSecret);
    m_members["vobjClientReqEncrypt"] = req;
}
CWardhollowA0402::~CWardhollowA0402() = default;
