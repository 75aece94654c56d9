// The web-API client of one cloud account: every request is one form POST
// to a path under the account's server address, answered with JSON.
#pragma once

#include "cloud/service/CloudAnswers.h"
#include "cloud/service/CloudRecords.h"
#include "common/JsonBase.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CUlverinRequestInterface
{
public:
    explicit CUlverinRequestInterface(const std::wstring& accountName);
    virtual ~CUlverinRequestInterface() = default;

    bool Login();
    bool EnsureLogin(CCloudAccountInfo& account);

    bool GetChildren(const std::wstring& folderId, const std::wstring& rid, const std::wstring& metaType,
                     std::vector<CCloudFileInfo>& children);
    // The same listing kept as its answer's text, its nodes handed to node()
    // one at a time (restart: forget those handed so far).
    bool GetChildren(const std::wstring& folderId, const std::wstring& rid, const std::wstring& metaType,
                     std::string& answer, const std::function<void(const CCloudFileInfo&)>& node,
                     const std::function<void()>& restart);
    bool GetMyBoxChildren(CCloudAccountInfo& account, CUlverinRequestInterface& request,
                          std::vector<CCloudFileInfo>& children);
    bool CreateFolder(const std::wstring& parentId, const std::wstring& name, CloudFileCache& row);
    bool CheckFolderExists(std::wstring& folder, const std::wstring& parentId,
                           CUlverinRequestInterface& request, CCloudAccountInfo& account,
                           const std::wstring& name, const std::wstring& userId);
    int GetButtons(int rootKind, const std::wstring& nodeIds, const std::wstring& rid);
    bool GetFileVersions(const std::wstring& fileId, int start, int limit,
                         std::vector<CCloudFileVersion>& versions);
    bool RenameNode(const std::wstring& nodeIds, const std::wstring& name);
    // 1 move, 2 copy, 3 move replacing, 4 copy replacing.
    bool CopyOrMoveNodes(const std::wstring& nodeIds, const std::wstring& targetId, int mode);
    bool DeleteNodes(const std::wstring& nodeIds);
    bool DeleteNodesForever(const std::wstring& nodeIds);
    bool RestoreNodes(const std::wstring& nodeIds);
    bool AddRemark(const std::wstring& nodeIds, const std::wstring& remark);
    bool RemoveShare(const std::wstring& nodeIds);
    bool GetProperty(const std::wstring& nodeId, CloudFileCache& row);
    bool ShareToColleagues(const std::wstring& nodeIds, const std::wstring& name, const std::wstring& userIds,
                           const std::wstring& departmentIds, const std::wstring& acls, int expire,
                           const std::wstring& securityCode);
    std::vector<CCloudHistoryNode>& GetHistory(std::vector<CCloudHistoryNode>& events,
                                               const std::wstring& nodeIds, int start, int limit);
    CreateNodeResult& ShareLink(CreateNodeResult& result, const std::wstring& securityCode,
                                CUlverinRequestInterface& request, const std::wstring& nodeIds,
                                const std::wstring& shareId, const std::wstring& acls, int expire);

    // Sends body to path with account's session; the answer as wide text.
    bool SendRequest(const std::wstring& body, const std::wstring& path, const CCloudAccountInfo& account,
                     std::wstring& answer);
    // The same, the answer as it came (UTF-8).
    bool SendText(const std::wstring& body, const std::wstring& path, const CCloudAccountInfo& account,
                  std::string& answer);
    // The narrow answer, or false when nothing came back.
    bool Exchange(const std::wstring& path, const std::wstring& body, std::string& answer);

    // Set while this thread repeats a request after a time-out answer;
    // CheckFolderExists leaves it set for its caller, who takes it.
    static bool TakeReloginMark();
    // A request in progress ends when the flag is set.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_pCancel = cancel; }

    bool m_bUnknownAccount = true;
    CCloudAccountInfo m_account;
    // Set when the last request was answered by the service with a refusal,
    // not merely unanswered (no connection, a broken answer).
    bool m_bRefused = false;

private:
    // take reads an answer; one re-login and one repetition for an answer
    // that tells the session ended.
    bool ListChildren(const std::wstring& folderId, const std::wstring& rid, const std::wstring& metaType,
                      std::string& text, const std::function<bool(const std::string&, RequestResult&)>& take);

    template <typename Answer, typename Done>
    bool Ask(const std::wstring& path, const std::wstring& body, Done done);

    const std::atomic<bool>* m_pCancel = nullptr;
};

std::vector<OrgTreeNode>& GetOrgTree(CUlverinRequestInterface& request, const wchar_t* departmentId,
                                     std::vector<OrgTreeNode>& nodes);
// A form value: UTF-8, every byte but ASCII letters, digits and "-_.~"
// percent-escaped.
std::wstring FormValue(const std::wstring& value);
