// The web-API client, the account logins and the sessions against the cloud
// peer, with an offscreen host window receiving the login messages.
#include "cloud/service/AccountMap.h"
#include "cloud/CloudFixture.h"
#include "cloud/service/UlverinAccountMgr.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/UlverinWnd.h"
#include "common/AccountCookieStore.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// Exercises the cloud client against a peer that logs each request, so the tests can check what
// was sent as well as what came back. Accounts are handed over as configuration, loaded into a
// shared map, and then used by request objects that find their session through that map. Most
// tests sign in first, change the peer's behavior or clear its log, and then count requests.
// Accounts, view pointer and clock are process-wide state, so the tests that change them put them
// back.
const std::wstring kAnn = L"ann@org.example";
const std::wstring kBob = L"bob@org.example";

// An empty account counts the whole log. With an account given, requests that carry no userName
// field are counted as well, so the log passed in should hold sign-ins.
size_t Count(const std::vector<CloudPeer::Request>& log, const std::string& account = std::string())
{
    size_t n = 0;
    for (const auto& r : log)
        n += account.empty() || r.form.count("userName") == 0 || r.form.at("userName") == account;
    return n;
}

// Adds waiting and signing in to the shared cloud fixture, which supplies the peer, the view and
// the list of login messages.
class CloudService : public CloudFixture
{
protected:
    // n is the total since the test began, not a number of further messages: after two logins,
    // waiting for two more means passing 4.
    void WaitMessages(size_t n)
    {
        DuiRunLoopUntil([&] { return logins.size() >= n; });
    }
    // Signs ann in directly.
    void SignInAnn()
    {
        // Tests that have already handed over their accounts keep them; handing ann over again
        // would change what they set up.
        if (!FindAccount(kAnn)) {
            Hand({{kAnn, L"pw-ann"}});
            LoadAccountMap();
        }
        ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    }
};

TEST_F(CloudService, AccountLoginsReportEveryAccountAndSignInAgain)
{
    // Ann is listed twice with different passwords. The map keeps one entry and the first
    // password, while the list of names keeps all three entries.
    Hand({{kAnn, L"pw-ann"}, {kBob, L"wrong"}, {kAnn, L"other"}});
    view->InitAccounts();
    EXPECT_EQ(g_mapAccount.size(), 2u);
    EXPECT_EQ(g_vecAccountName.size(), 3u);
    EXPECT_EQ(g_mapAccount[kAnn].m_strPassword, L"pw-ann");
    WaitMessages(2);
    EXPECT_EQ(view->m_vecFinishedLogins.size(), 2u);
    EXPECT_EQ(g_nLoginStartCount, 2);
    // State 1 is a login that succeeded and 2 one that was refused. Bob's refusal still has to
    // send its message, or the wait above would never reach two.
    EXPECT_EQ(g_mapAccount[kAnn].m_nLoginState, 1);
    EXPECT_EQ(g_mapAccount[kBob].m_nLoginState, 2);
    std::wstring session;
    view->GetAccountSession(kAnn, session);
    EXPECT_EQ(session.rfind(L"Cookie:curdname=@org.example;SESSION=", 0), 0u) << session;
    view->GetAccountSession(kBob, session);
    EXPECT_TRUE(session.empty());
    // Ann in one attempt with the encoded form; bob once, refused.
    auto signIns = peer->Requests("/auth/login");
    EXPECT_EQ(Count(signIns, "ann@org.example"), 1u);
    EXPECT_EQ(Count(signIns, "bob@org.example"), 1u);
    EXPECT_EQ(signIns[0].form["password"].rfind("$CE", 0), 0u);

    // Again, with a peer that refuses the encoded form (as one that wants
    // the clear password would): no new thread, and the refusal gets no
    // clear password.
    peer->ClearLog();
    peer->RefuseEncodedPasswords(true);
    // The second round has to reuse the two threads of the first, which the count after it
    // confirms. Ann's state moves from 1 to 2, so an earlier success doesn't hide a later refusal.
    view->m_pAccountMgr->StartAccountLogins();
    EXPECT_EQ(view->m_pAccountMgr->ThreadCount(), 2u);
    WaitMessages(4);
    EXPECT_EQ(g_mapAccount[kAnn].m_nLoginState, 2);
    signIns = peer->Requests("/auth/login");
    ASSERT_EQ(Count(signIns, "ann@org.example"), 1u);
    for (const auto& request : signIns)
        for (const char* clear : {"pw-ann", "wrong"})
            EXPECT_NE(request.form.at("password"), clear);
    // Nor as Basic credentials, on any request over plain http.
    for (const auto& request : peer->Requests())
        EXPECT_FALSE(request.basic) << request.path;
    EXPECT_EQ(logins.size(), 4u);
    EXPECT_EQ(std::count(logins.begin(), logins.end(), kBob), 2);
}

TEST_F(CloudService, EveryRequestAgainstThePeersStore)
{
    SignInAnn();
    CUlverinRequestInterface ann(kAnn);
    std::string docs = peer->AddFolder("f-mybox", "docs");
    std::string old = peer->AddFolder("f-mybox", "old");

    // Listing limits by folder.
    std::vector<CCloudFileInfo> children;
    for (const char* folder : {"f-myshare", "f-transferstation", "f-mybox", "f-12"}) {
        // Cleared in each round so that the first logged listing is the one just made.
        peer->ClearLog();
        EXPECT_TRUE(ann.GetChildren(std::wstring(folder, folder + strlen(folder)), L"", L"all", children));
        auto log = peer->Requests("/folder/getChildren");
        ASSERT_EQ(log.size(), 1u);
        bool few = std::string(folder) == "f-myshare" || std::string(folder) == "f-transferstation";
        EXPECT_EQ(log[0].form["limit"], few ? "150" : "65535") << folder;
    }
    children.clear();
    EXPECT_TRUE(ann.GetMyBoxChildren(ann.m_account, ann, children));
    // The two folders added at the start, docs and old.
    EXPECT_EQ(children.size(), 2u);

    // Create: hostile and Chinese names round-trip; taken and invalid names fail.
    CloudFileCache row;
    // The plus, ampersand and equals signs and the space would change meaning in a form body if
    // they were sent unencoded.
    const std::wstring name = L"a+b&c=d 报告";
    ASSERT_TRUE(ann.CreateFolder(L"f-mybox", name, row));
    EXPECT_EQ(row.m_info.name, "a+b&c=d 报告");
    EXPECT_EQ(peer->FindNode("f-mybox", "a+b&c=d 报告"), row.m_info.id);
    // The same call again, now that the name is taken. The next one fails for the slash in its
    // name.
    EXPECT_FALSE(ann.CreateFolder(L"f-mybox", name, row));
    EXPECT_FALSE(ann.CreateFolder(L"f-mybox", L"a/b", row));

    std::wstring found;
    EXPECT_TRUE(ann.CheckFolderExists(found, L"f-mybox", ann, ann.m_account, L"docs", L"ann"));
    EXPECT_EQ(found, std::wstring(docs.begin(), docs.end()));
    EXPECT_FALSE(ann.CheckFolderExists(found, L"f-mybox", ann, ann.m_account, L"none", L"ann"));
    // The output text is written on failure too: it holds the word "false" where success would
    // leave the folder's id.
    EXPECT_EQ(found, L"false");

    struct Rights
    {
        // Pairs of a folder kind and the mask expected for it. Kinds 13 and 20 lie just outside
        // the range 14 to 19, so they must give 0 without a request being sent.
        int kind, mask;
    } rights[] = {{14, 0x41FF}, {15, 0x600}, {16, 0x41FF}, {17, 0x1803},
                  {18, 0x542},  {19, 0x600}, {13, 0},      {20, 0}};
    for (const Rights& r : rights) {
        peer->ClearLog();
        EXPECT_EQ(ann.GetButtons(r.kind, L"f-1", L"r"), r.mask) << r.kind;
        EXPECT_EQ(peer->Requests("/auth/getBtn").size(), r.mask ? 1u : 0u) << r.kind;
    }

    // The peer's ids are plain ASCII, so widening them character by character is enough. Names
    // with other characters need a real conversion.
    std::wstring wdocs(docs.begin(), docs.end()), wold(old.begin(), old.end());
    EXPECT_TRUE(ann.RenameNode(wold, L"older"));
    EXPECT_EQ(peer->FindNode("f-mybox", "older"), old);

    // Copy twice into docs: the second copy gets the free name.
    EXPECT_TRUE(ann.CopyOrMoveNodes(wold, wdocs, 2));
    EXPECT_TRUE(ann.CopyOrMoveNodes(wold, wdocs, 2));
    EXPECT_NE(peer->FindNode(docs, "older(1)"), "");
    EXPECT_TRUE(ann.CopyOrMoveNodes(wold, wdocs, 4));
    // Mode 4 reports success but must not produce a third copy under the next free name.
    EXPECT_EQ(peer->FindNode(docs, "older(2)"), "");
    EXPECT_TRUE(ann.CopyOrMoveNodes(wold, wdocs, 1));
    EXPECT_EQ(peer->NodeParent(old), docs);
    EXPECT_NE(peer->FindNode(docs, "older(1)"), "");
    peer->ClearLog();
    // An unknown mode fails before anything is sent, which the empty log proves.
    EXPECT_FALSE(ann.CopyOrMoveNodes(wold, wdocs, 5));
    EXPECT_TRUE(peer->Requests().empty());

    // Recycle, restore, delete for good.
    EXPECT_TRUE(ann.DeleteNodes(wold));
    EXPECT_EQ(peer->NodeParent(old), "f-recycle");
    children.clear();
    ann.GetChildren(L"f-recycle", L"", L"all", children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].recyleFlag, 1);
    EXPECT_GT(children[0].delDate, 0);
    EXPECT_TRUE(ann.RestoreNodes(wold));
    EXPECT_EQ(peer->NodeParent(old), docs);
    EXPECT_TRUE(ann.DeleteNodesForever(wold));
    // The peer reports "-" as the parent of a node that is gone, which is why the restore after it
    // has to fail.
    EXPECT_EQ(peer->NodeParent(old), "-");
    EXPECT_FALSE(ann.RestoreNodes(wold));

    EXPECT_TRUE(ann.AddRemark(wdocs, L"keep & 保留"));
    EXPECT_EQ(peer->NodeRemark(docs), "keep & 保留");
    ASSERT_TRUE(ann.GetProperty(wdocs, row));
    EXPECT_EQ(row.m_info.remark, "keep & 保留");

    std::vector<CCloudHistoryNode> events;
    ann.GetHistory(events, wdocs, 0, 10);
    // The remark is the single event in the folder's history, although nodes were copied and moved
    // into it before.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "remark");
    EXPECT_EQ(events[0].eventSource, "pc");

    std::vector<CCloudFileVersion> versions;
    EXPECT_TRUE(ann.GetFileVersions(wdocs, 0, 10, versions));
    EXPECT_EQ(versions.size(), 1u);
    // A file of three versions: newest first.
    std::string file = peer->AddFile(docs, "plan.txt", 10, 3);
    versions.clear();
    EXPECT_TRUE(ann.GetFileVersions(std::wstring(file.begin(), file.end()), 0, 10, versions));
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].version, 3);
    EXPECT_EQ(versions[2].version, 1);
    EXPECT_EQ(versions[0].fileId, file);

    // A move over a taken name replaces the node there.
    std::string other = peer->AddFolder("f-mybox", "plan.txt");
    EXPECT_TRUE(ann.CopyOrMoveNodes(std::wstring(other.begin(), other.end()), wdocs, 3));
    EXPECT_EQ(peer->FindNode(docs, "plan.txt"), other);
}

TEST_F(CloudService, SharesOrgTreeAndLinks)
{
    peer->AddDepartment("dep-1", "Sales", {"bob@org.example"});
    peer->AddDepartment("dep-2", "Empty", {});
    Hand({{kAnn, L"pw-ann"}, {kBob, L"pw-bob"}});
    LoadAccountMap();
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    ASSERT_TRUE(CUlverinRequestInterface(kBob).Login());
    CUlverinRequestInterface ann(kAnn), bob(kBob);
    std::string plan = peer->AddFolder("f-mybox", "plan");
    std::wstring wplan(plan.begin(), plan.end());

    std::vector<OrgTreeNode> tree;
    // A null parent asks for the top level. A department with members comes back "closed", since
    // it can be expanded, and one without members "open".
    GetOrgTree(ann, nullptr, tree);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].state, "closed");
    EXPECT_EQ(tree[1].state, "open");
    GetOrgTree(ann, L"dep-1", tree);
    // The same vector held two entries before, so a size of one shows that the call replaces its
    // contents.
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].id, "bob@org.example");

    // Shared with the department and not with bob by name, so the listing below also shows that
    // membership is resolved.
    ASSERT_TRUE(ann.ShareToColleagues(wplan, L"plan", L"", L"dep-1", L"open,download", 7, L""));
    std::vector<CCloudFileInfo> shared;
    ASSERT_TRUE(bob.GetChildren(L"f-myshare", L"", L"all", shared));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].iconTag, "in_img");
    // Bob takes the share off his own list; the node still belongs to ann, who makes a link to it
    // next.
    EXPECT_TRUE(bob.RemoveShare(wplan));
    shared.clear();
    bob.GetChildren(L"f-myshare", L"", L"all", shared);
    EXPECT_TRUE(shared.empty());

    CreateNodeResult link;
    ann.ShareLink(link, L"1234", ann, wplan, L"", L"open,download", 7);
    ASSERT_EQ(link.status, "1");
    // Its code lists the shared folder without any session.
    g_mapAccount[kBob].m_strSession.clear();
    CUlverinRequestInterface stranger(kBob);
    // The request object holds its own copy of the account, so both that copy and the map's entry
    // are emptied. Otherwise a cookie could still go along, and the listing wouldn't prove that
    // the code alone suffices.
    stranger.m_account.m_strSession.clear();
    std::vector<CCloudFileInfo> linked;
    peer->ClearLog();
    ASSERT_TRUE(
        stranger.GetChildren(std::wstring(link.objectId.begin(), link.objectId.end()), L"", L"all", linked));
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].name, "plan");
    EXPECT_EQ(peer->Requests("/folder/getChildren")[0].cookie, "");
}

TEST_F(CloudService, SessionSlotsAndCookieCapture)
{
    Hand({{kAnn, L"pw-ann"}});
    LoadAccountMap();
    int64_t now = 1000000;
    // The clock reads the local variable by reference, so it has to be replaced before the test
    // returns.
    CUlverinWnd::SetClockForTesting([&] { return now; });
    std::wstring session;
    struct Case
    {
        int64_t storedAgo; // seconds before now the text was stored
        bool kept;
        int time; // session time afterwards, relative: -1 for 0
    } cases[] = {{1500, true, 0}, {1501, false, -1}, {-30, true, 1}};
    // A text stored 1500 seconds ago is kept with its time, and at 1501 it is dropped and the time
    // becomes 0. When the clock has gone back by 30 seconds the text stays, but its time is moved
    // to the present, 999970, so that its age can't be negative.
    for (const Case& c : cases) {
        now = 1000000;
        view->SetAccountSession(kAnn, L"Cookie:x");
        now = 1000000 + c.storedAgo;
        view->GetAccountSession(kAnn, session);
        EXPECT_EQ(session.empty(), !c.kept) << c.storedAgo;
        int expected = c.time == -1 ? 0 : c.time == 1 ? static_cast<int>(now) : 1000000;
        EXPECT_EQ(g_mapAccount[kAnn].m_nSessionTime, expected) << c.storedAgo;
    }
    // An empty text is left as it is.
    now = 1000000;
    // The time is 999970 after the last case, so reading 1000000 below shows that storing an empty
    // text sets it. Reading 4,000,000 seconds later leaves it alone, since there is nothing to
    // expire.
    view->SetAccountSession(kAnn, L"");
    now = 5000000;
    view->GetAccountSession(kAnn, session);
    EXPECT_EQ(g_mapAccount[kAnn].m_nSessionTime, 1000000);

    EXPECT_FALSE(CaptureSessionCookie(L"nobody@org.example", L"Cookie:y"));
    // Joined before the second thread starts, so the order is fixed and the later text must win.
    // Captures made on different threads land in the same store.
    std::thread a([] { CaptureSessionCookie(kAnn, L"Cookie:a"); });
    a.join();
    std::thread b([] { CaptureSessionCookie(kAnn, L"Cookie:b"); });
    b.join();
    EXPECT_EQ(AccountSessionText(kAnn), L"Cookie:b");

    // The library's sessions never reach the program's store, nor its the library's.
    CUlverinWnd::SetClockForTesting(nullptr);
    // A recognizable text in the program's own store. It must neither be sent with the listing nor
    // be overwritten by the login.
    AccountCookieStore().SetAccountCookie(kAnn, L"Cookie:curdname=@org.example;SESSION=program");
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    std::vector<CCloudFileInfo> children;
    peer->ClearLog();
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).GetChildren(L"f-root", L"", L"all", children));
    EXPECT_EQ(children.size(), 6u);
    auto log = peer->Requests("/folder/getChildren");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].session, peer->LastSession());
    std::wstring program;
    AccountCookieStore().GetAccountCookie(kAnn, program);
    EXPECT_EQ(program, L"Cookie:curdname=@org.example;SESSION=program");
    // Emptied because this store isn't part of what the test set up.
    AccountCookieStore().SetAccountCookie(kAnn, L"");

    // A rotated session replaces the stored text.
    peer->RotateSessions("ann@org.example");
    // The answer to this listing brings the new session, and storing it must happen as part of the
    // request.
    CUlverinRequestInterface(kAnn).GetChildren(L"f-mybox", L"", L"all", children);
    std::string fresh = peer->LastSession();
    EXPECT_NE(AccountSessionText(kAnn).find(std::wstring(fresh.begin(), fresh.end())), std::wstring::npos);
}

TEST_F(CloudService, TheMapIsReplacedWhileWorkersReadIt)
{
    // The panel replaces the accounts on its thread while a keep-alive, a
    // request or the replay reads them on theirs.
    const std::vector<AccountConfig> configs = {{kAnn, L"pw-ann", L"http://a.example:1", L"/tmp/a"}};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // Filled before the reader starts, because the reader counts a missing account as an error
    // from its first round.
    ReplaceAccountMap(&configs);
    std::thread reader([&] {
        while (!done) {
            // A handed-over account is never missing, not even mid-replacement.
            CCloudAccountInfo copy;
            if (!CopyAccount(kAnn, copy) || copy.m_strUserName != kAnn ||
                copy.m_strServerUrl != configs[0].serverUrl)
                ++wrong;
            SetAccountLoginState(kAnn, 1);
            // The map may be replaced between setting the state and asking for it, so an empty
            // answer is allowed. What counts as wrong is a name that was never configured.
            for (const std::wstring& name : AccountsInLoginState(1))
                if (name != kAnn)
                    ++wrong;
            CaptureSessionCookie(kAnn, L"Cookie:r");
            AccountSessionText(kAnn);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        ReplaceAccountMap(&configs);
        EXPECT_EQ(LoadAccountMap(), 1);
    }
    done = true;
    reader.join();
    // The reader counts its errors in an atomic, and the result is judged here after the join.
    EXPECT_EQ(wrong, 0);
    // One name after thousands of loads shows that the list is rebuilt each time and not appended
    // to.
    EXPECT_EQ(g_vecAccountName, std::vector<std::wstring>{kAnn});
    ReplaceAccountMap(nullptr);
    EXPECT_TRUE(g_mapAccount.empty() && g_vecAccountConfig.empty() && g_vecAccountName.empty());
}

TEST_F(CloudService, AnEndedSessionSignsInOnceAndRepeatsOnce)
{
    SignInAnn();
    std::string a = peer->AddFolder("f-mybox", "a");
    peer->AddFolder("f-mybox", "b");
    std::wstring wa(a.begin(), a.end());
    struct Case
    {
        const char* path;
        std::function<bool(CUlverinRequestInterface&)> run;
    } cases[] = {
        {"/cnode/rename", [&](CUlverinRequestInterface& r) { return r.RenameNode(wa, L"a2"); }},
        {"/folder/getChildren",
         [&](CUlverinRequestInterface& r) {
             std::vector<CCloudFileInfo> list;
             return r.GetChildren(L"f-mybox", L"", L"all", list) && list.size() == 2;
         }},
        {"/cnode/addRemark", [&](CUlverinRequestInterface& r) { return r.AddRemark(wa, L"x"); }},
    };
    for (const Case& c : cases) {
        peer->EndSessions("ann@org.example");
        peer->ClearLog();
        CUlverinRequestInterface ann(kAnn);
        EXPECT_TRUE(c.run(ann)) << c.path;
        // One sign-in and two requests: the first is refused for its ended session, then the
        // client signs in and sends the same request again. A third request or a second sign-in
        // would mean a loop.
        EXPECT_EQ(peer->Requests("/auth/login").size(), 1u) << c.path;
        EXPECT_EQ(peer->Requests(c.path).size(), 2u) << c.path;
    }
    // The folder check signs in again, lists "f-mybox" instead of repeating,
    // and leaves its mark for its caller.
    peer->EndSessions("ann@org.example");
    peer->ClearLog();
    {
        CUlverinRequestInterface ann(kAnn);
        std::wstring found;
        EXPECT_FALSE(ann.CheckFolderExists(found, L"f-mybox", ann, ann.m_account, L"a", L"ann"));
        EXPECT_EQ(peer->Requests("/auth/login").size(), 1u);
        EXPECT_EQ(peer->Requests("/folder/isFolderExsit").size(), 1u);
        EXPECT_EQ(peer->Requests("/folder/getChildren").size(), 1u);
        // Reading the mark also clears it, so a second call must return false. A caller that needs
        // the answer twice has to keep it.
        EXPECT_TRUE(CUlverinRequestInterface::TakeReloginMark());
        EXPECT_FALSE(CUlverinRequestInterface::TakeReloginMark());
    }
    // A refused repetition is a failure, never a success.
    peer->EndSessions("ann@org.example");
    peer->ClearLog();
    // Scripted for two answers, so that the repetition is refused like the request before it.
    peer->Script("/folder/getChildren", 200, R"({"status":"0","timeout":"-1","code":"2003"})", 2);
    std::vector<CCloudFileInfo> list;
    EXPECT_FALSE(CUlverinRequestInterface(kAnn).GetChildren(L"f-mybox", L"", L"all", list));
    EXPECT_EQ(peer->Requests("/folder/getChildren").size(), 2u);
    EXPECT_EQ(peer->Requests("/auth/login").size(), 1u);
}

// Answers are held whole, so each is bounded: 64 MiB for a listing (65,535
// nodes are about 50 MB), 16 MiB for every other answer; a larger one is a
// failure, never a partial success.
TEST_F(CloudService, OversizedAnswersFail)
{
    SignInAnn();
    // Builds a well-formed answer that reports success, so that size alone can make the call fail.
    auto padded = [](size_t bytes) {
        return R"({"status":"1","message":"true","data":[],"pad":")" + std::string(bytes, 'x') + R"("})";
    };
    struct Case
    {
        const char* path;
        size_t bytes;
        bool accepted;
    } cases[] = {
        {"/folder/isFolderExsit", 1u << 20, true},
        {"/folder/isFolderExsit", 17u << 20, false},
        {"/folder/getChildren", 17u << 20, true},
        {"/folder/getChildren", 65u << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes >> 20) + " MiB");
        peer->Script(c.path, 200, padded(c.bytes));
        CUlverinRequestInterface ann(kAnn);
        if (std::string(c.path) == "/folder/getChildren") {
            std::vector<CCloudFileInfo> list;
            EXPECT_EQ(ann.GetChildren(L"f-12", L"", L"all", list), c.accepted);
        } else {
            std::wstring found;
            EXPECT_EQ(ann.CheckFolderExists(found, L"f-mybox", ann, ann.m_account, L"a", L"ann"), c.accepted);
        }
    }
}

// One thread inside its re-login keeps no other thread from its own.
TEST_F(CloudService, ReloginGuardsArePerThread)
{
    SignInAnn();
    std::string a = peer->AddFolder("f-mybox", "a"), b = peer->AddFolder("f-mybox", "b");
    peer->EndSessions("ann@org.example");
    // Holds the first thread inside its sign-in long enough for the other one to finish.
    // ReleaseDelays ends the hold early, so the test doesn't wait it out.
    peer->Delay("/auth/login", std::chrono::seconds(20));
    // Starts at -1 to tell a call that hasn't finished from one that returned false (0) or true
    // (1).
    std::atomic<int> first{-1};
    std::thread hanging(
        [&] { first = CUlverinRequestInterface(kAnn).RenameNode(std::wstring(a.begin(), a.end()), L"a2"); });
    // Without this wait the main thread could sign in first, and the two logins would not overlap.
    EXPECT_TRUE(test_wait::WaitUntil([&] { return peer->Delayed() >= 1; }));
    EXPECT_TRUE(CUlverinRequestInterface(kAnn).RenameNode(std::wstring(b.begin(), b.end()), L"b2"));
    EXPECT_EQ(peer->FileName(b), "b2");
    peer->ReleaseDelays();
    hanging.join();
    EXPECT_EQ(first, 1);
    // The log wasn't cleared, so the count includes the sign-in at the start, followed by one for
    // each of the two threads.
    EXPECT_EQ(peer->Requests("/auth/login").size(), 3u);
}

TEST_F(CloudService, LongBodiesAndOddNamesTravelWhole)
{
    // Both address and password contain characters that separate fields in a form body, so a
    // missing encoding would make the sign-in fail.
    Hand({{L"a+b&c=d@org.example", L"p&w=+1"}});
    LoadAccountMap();
    peer->AddUser("a+b&c=d@org.example", "p&w=+1");
    ASSERT_TRUE(CUlverinRequestInterface(L"a+b&c=d@org.example").Login());
    CUlverinRequestInterface odd(L"a+b&c=d@org.example");
    std::wstring ids;
    for (int i = 0; i < 800; ++i) {
        std::string id = peer->AddFolder("f-mybox", "n" + std::to_string(i));
        ids += (ids.empty() ? L"" : L",") + std::wstring(id.begin(), id.end());
    }
    // Makes sure that the list of 800 ids, joined by commas, really is longer than 4096
    // characters; a shorter one would prove nothing about long bodies.
    ASSERT_GT(ids.size(), 4096u);
    EXPECT_TRUE(odd.DeleteNodes(ids));
    std::vector<CCloudFileInfo> recycled;
    odd.GetChildren(L"f-recycle", L"", L"all", recycled);
    EXPECT_EQ(recycled.size(), 800u);
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form["param"], WideToUtf8(ids));

    // A large folder's answer may begin late, also over plain HTTP.
    peer->ScriptDelay("/folder/getChildren", std::chrono::milliseconds(6500));
    std::vector<CCloudFileInfo> late;
    EXPECT_TRUE(odd.GetChildren(L"f-recycle", L"", L"all", late));
    EXPECT_EQ(late.size(), 800u);
}

} // namespace

namespace {

// An https address goes over TLS on any port, past the system's proxy; a
// plain http address to the same host never carries the password. The host
// is named "localhost": the request layer remembers hosts reached over TLS
// for the whole process, and the other tests speak plain http to 127.0.0.1.
TEST(CloudHttps, AddressesFollowTheirScheme)
{
    CloudPeer peer(true);
    peer.AddUser("ann@org.example", "pw-ann");
    ASSERT_TRUE(peer.Start());
    std::string folder = peers::MakeTempFolder("cloud-program");
    std::filesystem::create_directories(folder + "/vrelk");
    // The peer's certificate is put where the client looks in its program folder, and the folder
    // is switched only after that.
    std::filesystem::copy_file(peer.Http().Certificate().derPath, folder + "/vrelk/VantryServer.cer");
    OverrideProgramFolder(folder);
    // Points the proxy variables, in both spellings, at a local port other than the peer's. A
    // client that obeyed them would not reach the peer, and the https case would fail.
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    CUlverinWnd view;
    g_pUlverinWnd = &view;
    std::string port = std::to_string(peer.Http().Port());
    struct Case
    {
        std::wstring scheme;
        bool signsIn;
    } cases[] = {{L"https", true}, {L"http", false}};
    // Https runs first, so by the time of the http case the host has already been reached over
    // TLS. That case must fail even though host, port and password are unchanged.
    for (const Case& c : cases) {
        // Removes the account of the previous round; with two entries for ann, the first would win
        // and the second address would go untested.
        ClearAccountMap();
        g_vecAccountConfig.push_back(
            {kAnn, L"pw-ann", c.scheme + L"://localhost:" + std::wstring(port.begin(), port.end()), L"/tmp"});
        LoadAccountMap();
        // The scheme's length serves as the label in a failure message: 5 is https and 4 is http.
        EXPECT_EQ(CUlverinRequestInterface(kAnn).Login(), c.signsIn) << c.scheme.size();
    }
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    OverrideProgramFolder("");
    ClearAccountMap();
    // The view is a local object, so the global pointer is reset before it goes out of scope.
    g_pUlverinWnd = nullptr;
    peer.Stop();
}

} // namespace
