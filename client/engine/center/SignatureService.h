#pragma once
// The signatures: the model's list and the database's rows kept together.
// The control centre owns one and forwards its signature operations to it.
#include "client/engine/SignInfo.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

class CEmailDatabase;
class EmailAccountList;
struct MailAccountInfo;

class CSignatureService
{
public:
    CSignatureService(CEmailDatabase& database, EmailAccountList& model) : m_database(database), m_model(model) {}

    // Reads every signature and each account's choice into the model.
    void Load(const std::list<MailAccountInfo>& accounts);

    std::list<SignInfo>& List();
    bool Find(int32_t id, SignInfo*& sign);
    bool AccountSigns(const std::wstring& address, SignInfo*& newMail, SignInfo*& reply);
    bool SetAccountSigns(const std::wstring& address, int32_t accountId, int32_t newMailId, int32_t replyId);
    bool Update(const SignInfo& sign);
    bool Add(SignInfo& sign);
    bool Delete(int32_t id);
    // An account's signatures, when the account is removed.
    void RemoveAccount(int32_t accountId);

private:
    CEmailDatabase& m_database;
    EmailAccountList& m_model;
    // Each change reaches the database and the model as one step.
    std::mutex m_lock;
};
