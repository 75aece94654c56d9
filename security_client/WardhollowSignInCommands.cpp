/*
 * Three request and reply commands of the security-center client, each built from JSON.
 * CommunicateWithWardhollow first stores the caller's values in members, then runs the inherited
 * Exchange, and copies results out only when the code is 0. BuildRequestBody and ParseReply share
 * nothing but those members, so they have to be filled before Exchange is called. After any other
 * code the caller's records keep what they held.
 */
#include "security_client/WardhollowSignInCommands.h"

#include "security_client/WardhollowCrypto.h"

CWardhollowA0201::CWardhollowA0201() : CWardhollowCommon("A0201", "1", ClientInfoUse::Full) {}
CWardhollowA0201::~CWardhollowA0201() = default;

bool CWardhollowA0201::BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid)
{
    Json::Value root(Json::objectValue);
    root["vobjClientInfo"] = ClientInfoJson(true);
    Json::Value login(Json::objectValue);
    // Both system identifiers go out empty: sign-in knows only the user name and the password
    // digest, and receives the identifiers in the reply.
    login["U_SYS_ID"] = "";
    login["U_SYS_SUID"] = "";
    login["LOGIN_ID"] = m_login.OBJ_ID;
    login["LOGIN_PWD"] = m_passwordDigest;
    root["vobjLoginAcnt"] = login;
    body = FinishBody(root, cmd, guid);
    return true;
}

// A nonzero code returns before any member is written. On success the user name stored in
// m_login.OBJ_ID is replaced by the OBJ_ID of the reply.
int CWardhollowA0201::ParseReply(const std::string& reply)
{
    Json::Value json;
    int code = ReadReply(reply, true, json);
    if (code != 0)
        return code;
    // json is not const, so jsoncpp adds a missing member as null instead of failing, and cur
    // stays valid while the next lookup adds its own.
    const Json::Value& cur = json["vobjCurAcnt"];
    m_account.SYS_ID = JsonText(cur, "SYS_ID");
    m_account.SYS_SUID = JsonText(cur, "SYS_SUID");
    const Json::Value& unify = json["vobjCurUnifyAcnt"];
    m_login.SYS_ID = JsonText(unify, "SYS_ID");
    m_login.SYS_SUID = JsonText(unify, "SYS_SUID");
    m_login.OBJ_ID = JsonText(unify, "OBJ_ID");
    m_login.OBJ_NAME = JsonText(unify, "OBJ_NAME");
    m_login.WD_TOKEN = JsonText(unify, "WD_TOKEN");
    m_login.OBJ_PHONE = JsonText(unify, "OBJ_PHONE");
    return 0;
}

int CWardhollowA0201::CommunicateWithWardhollow(const std::string& server, const std::string& user,
                                                const std::string& password, SafeCenterLoginInfo& login,
                                                SafeCenterCurrentAccount& account)
{
    m_server = server;
    m_login.OBJ_ID = user;
    // Only the digest is stored and sent; the password itself reaches no member.
    m_passwordDigest = Md5Hex(password);
    int code = Exchange(server);
    if (code != 0)
        return code;
    account = m_account;
    CopySignInIdentity(m_login, login);
    return 0;
}

CWardhollowA0703::CWardhollowA0703() : CWardhollowCommon("A0703", "1", ClientInfoUse::None) {}
CWardhollowA0703::~CWardhollowA0703() = default;

bool CWardhollowA0703::BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid)
{
    // These fields sit directly in the root object, without the nested vobj records of the other
    // two commands.
    Json::Value root(Json::objectValue);
    root["OBJ_ID"] = m_login.OBJ_ID;
    root["suidToken"] = m_login.WD_TOKEN;
    root["anctSid"] = m_account.SYS_ID;
    body = FinishBody(root, cmd, guid);
    return true;
}

int CWardhollowA0703::ParseReply(const std::string& reply)
{
    Json::Value json;
    int code = ReadReply(reply, true, json);
    if (code == 0)
        m_login.caContent = JsonText(json, "caContent");
    return code;
}

int CWardhollowA0703::CommunicateWithWardhollow(const std::string& server, SafeCenterLoginInfo& login,
                                                const SafeCenterCurrentAccount& account)
{
    TakeAccount(login, account);
    // Set after TakeAccount, so that suidToken carries the caller's token whatever TakeAccount
    // stored.
    m_login.WD_TOKEN = login.WD_TOKEN;
    int code = Exchange(server);
    // login is input and output at once: its old caContent survives a failed check.
    if (code == 0)
        login.caContent = m_login.caContent;
    return code;
}

CWardhollowA0200::CWardhollowA0200() : CWardhollowCommon("A0200", "1", ClientInfoUse::Full) {}
CWardhollowA0200::~CWardhollowA0200() = default;

bool CWardhollowA0200::BuildRequestBody(std::string& body, const std::string& cmd, const std::string& guid)
{
    Json::Value root(Json::objectValue);
    root["vobjClientInfo"] = ClientInfoJson(false);
    root["vobjCurUnifyAcnt"] = CurUnifyAcntJson();
    body = FinishBody(root, cmd, guid);
    return true;
}

int CWardhollowA0200::ParseReply(const std::string& reply)
{
    Json::Value json;
    int code = ReadReply(reply, false, json);
    if (code != 0)
        return code;
    const Json::Value& info = json["vobjClientInfo"];
    m_status = JsonInt(info, "A_STATUS");
    m_dataClassFlag = JsonInt(info, "DATA_CLS_FLAG");
    m_replyObjId = JsonText(json["vobjCurUnifyAcnt"], "OBJ_ID");
    // Emptied first, so that a second reply on the same object does not append to the earlier
    // list.
    m_mails.clear();
    const Json::Value& list = json["vobjMailList"];
    // A missing or null list is no error: the command still returns 0, with no mail accounts.
    if (list.isArray())
        for (const Json::Value& item : list)
            m_mails.push_back(ReadMailAccount(item, m_replyKey, true, 10));
    return 0;
}

int CWardhollowA0200::CommunicateWithWardhollow(const std::string& server, SafeCenterLoginInfo& login,
                                                const SafeCenterCurrentAccount& account,
                                                SafeCenterAccountInfo& status)
{
    TakeAccount(login, account);
    int code = Exchange(server);
    if (code != 0)
        return code;
    login.A_STATUS = m_status;
    login.DATA_CLS_FLAG = m_dataClassFlag;
    // The record is put together from three sources: SYS_ID from account, OBJ_PHONE from login,
    // and the rest from the reply.
    status.SYS_ID = account.SYS_ID;
    status.A_STATUS = m_status;
    status.DATA_CLS_FLAG = m_dataClassFlag;
    status.OBJ_ID = m_replyObjId;
    status.OBJ_PHONE = login.OBJ_PHONE;
    status.vecEmailInfo = m_mails;
    return 0;
}
