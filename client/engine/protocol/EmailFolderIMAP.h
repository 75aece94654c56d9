// Changes folders and mails on the IMAP server of one account: create,
// rename and delete folders, move and delete mails, read and flagged states,
// the cloud-saved keyword, and appending a whole message.
#pragma once

#include "client/engine/protocol/EmailServer.h"

#include <vmime/message.hpp>
#include <vmime/net/store.hpp>

#include <string>

class CEmailFolder : public CEmailServer
{
public:
    virtual ~CEmailFolder() = default;
    virtual bool CreateFolder(const std::string& path) = 0;
    virtual bool MoveEmail(const std::string& uid, std::string& newUid, const std::string& source,
                           const std::string& target) = 0;
    virtual bool DeleteEmail(const std::string& uid, const std::string& path) = 0;
    virtual bool DeleteFolder(const std::string& path) = 0;
    virtual bool RenameFolder(const std::string& oldPath, const std::string& newPath) = 0;
    virtual bool UploadEmail(vmime::shared_ptr<vmime::message> message, const std::string& path,
                             std::string& uid) = 0;
    virtual bool SetEmailState(const std::string& path, const std::string& uid, bool bRead,
                               bool bFlagged) = 0;
    virtual bool MarkEmail(const std::string& path, const std::string& uid) = 0;
};

class CEmailFolderIMAP : public CEmailFolder
{
public:
    ~CEmailFolderIMAP() override { CEmailFolderIMAP::Disconnect(); }

    bool Connect();
    bool Disconnect() override;
    bool CreateFolder(const std::string& path) override;
    bool MoveEmail(const std::string& uid, std::string& newUid, const std::string& source,
                   const std::string& target) override;
    bool DeleteEmail(const std::string& uid, const std::string& path) override;
    bool DeleteFolder(const std::string& path) override;
    bool RenameFolder(const std::string& oldPath, const std::string& newPath) override;
    bool UploadEmail(vmime::shared_ptr<vmime::message> message, const std::string& path,
                     std::string& uid) override;
    // Appends a sent mail to the account's sent folder: the folder the
    // server marks \Sent, else the one called byName, else byName made
    // anew (marked \Sent where the server lets a client mark it). usedPath
    // is the folder the mail went to.
    bool UploadSentEmail(vmime::shared_ptr<vmime::message> message, const std::string& byName,
                         std::string& usedPath, std::string& uid);
    bool SetEmailState(const std::string& path, const std::string& uid, bool bRead, bool bFlagged) override;
    bool MarkEmail(const std::string& path, const std::string& uid) override;

private:
    template <class Steps> bool Run(const char* what, const std::string& detail, Steps steps);
    vmime::shared_ptr<vmime::net::folder> OpenFolder(const std::string& path);
    bool AppendTo(vmime::shared_ptr<vmime::message> message, const std::string& path, std::string& uid);
    std::string FindOrMakeSentFolder(const std::string& byName);

    vmime::shared_ptr<vmime::net::store> m_store;
    // The folder a step opened, until the step ends (see Disconnect).
    vmime::shared_ptr<vmime::net::folder> m_folder;
};
