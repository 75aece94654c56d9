/*
 * Drives the organisation directory refresh and its request client against two in-process servers,
 * one over HTTPS and one over plain HTTP. In the fixture tests Bind hands accounts to the module
 * and Refresh starts the background task; TestNotifier then stores each delivered tree on the
 * refresh thread, and the cached SQLite rows are compared with what the server says it holds. The
 * registered accounts, the program folder with its pinned certificate and the address books are
 * process-wide, so tests reset them before use. The remaining tests call the client, the account
 * registry and the task classes directly, without the window.
 */
#include "ContactsTestSupport.h"

#include "common/ProgramFolder.h"
#include "contacts/data/AddressBookServices.h"
#include "contacts/data/ContactConvert.h"
#include "contacts/data/OrgAccounts.h"
#include "contacts/data/RefreshTask.h"
#include "contacts/data/TmRequestInterface.h"
#include "peers/directory/DirectoryPeer.h"
#include "platform/dui/UIBase.h"
#include "platform/dui/UIContainer.h"
#include "platform/dui/UIManager.h"
#include "platform/win/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ZennortContactDll;
using namespace contacts_test;
using Fault = DirectoryPeer::Fault;

namespace {

// These strings serve both as server-side domains and as the accountemail value under which cached
// rows are stored.
const char* const kDomainA = "a.example.org";
const char* const kDomainB = "b.example.org";

// Widens byte by byte, which is right for ASCII alone. Passwords and names with other characters
// go through ConvertUtf8ToWide instead.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// A loopback port nobody listens on.
int ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname reports it. Closing the socket
    // then leaves a number on which a connection is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), n);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Two peers: domain A over HTTPS, domain B over plain HTTP. The large pair
// holds about 3,000 persons in 120 departments over four levels, and 400
// persons; the small pair serves the cases that refresh many times.
struct Peers
{
    DirectoryPeer tls{true};
    DirectoryPeer plain{false};
    std::string folder;
    explicit Peers(bool large)
    {
        // Levels, branching and persons per department multiply up: 3 + 9 + 27 + 81 = 120
        // departments with 25 persons each give 3,000. The small tree has 2 + 4 + 8 = 14
        // departments with 4 each, so 56.
        tls.Generate(kDomainA, large ? 4 : 3, large ? 3 : 2, large ? 25 : 4, 1);
        plain.Generate(kDomainB, 2, large ? 4 : 2, large ? 20 : 4, 2);
        // Both servers know every user, so which one an account reaches depends on its configured
        // address and not on where the user exists.
        for (DirectoryPeer* p : {&tls, &plain}) {
            p->AddUser("alice@a.example.org", "pw-a");
            p->AddUser("bob@b.example.org", "pw-b");
            p->AddUser("carol@a.example.org", "pw-c");
            // The password is full of characters that have a meaning in a form body, plus
            // non-ASCII ones, so a sign-in succeeds only when it is encoded properly.
            p->AddUser("a+b@a.example.org", "x&y=z+%1 中文-0123456789ab");
        }
        tls.Start();
        plain.Start();
        // The HTTPS peer's fresh certificate is the pinned one of the program folder.
        folder = peers::MakeTempFolder("contacts-prog") + "/";
        fs::create_directories(folder + "vrelk");
        fs::copy_file(tls.Http().Certificate().derPath, folder + "vrelk/VantryServer.cer");
        OverrideProgramFolder(folder);
    }
    std::wstring TlsUrl() { return W(tls.BaseUrl()); }
    // Another host name for the plain peer: the request layer keeps
    // credentials away from plain http to a host it reached over https.
    std::wstring PlainUrl() { return W("http://localhost:" + std::to_string(plain.Http().Port())); }
};

// The first call builds and starts both pairs, whichever size is asked for. They are kept until
// the process ends, so changes made to a server's directory, users or scripted faults carry over
// into later tests.
Peers& TestPeers(bool large = false)
{
    static Peers* small = new Peers(false);
    static Peers* big = new Peers(true);
    // Each use points the pinned certificate at its own HTTPS peer.
    Peers* p = large ? big : small;
    OverrideProgramFolder(p->folder);
    return *p;
}

// Registers straight with the account manager, past the bound accounts, for tests that need no
// address book.
void AddAccount(const std::wstring& address, const std::wstring& password, const std::wstring& server)
{
    AddressBookAccount row;
    row.strAddress = address;
    row.strPassword = password;
    row.strServer = server;
    OrgAccountMgr().AddOrgAccount(row);
}

// Exists to provide a real window handle for the paint manager and the refresh task.
class CTestWnd : public DuiLib::CWindowWnd
{
protected:
    LPCTSTR GetWindowClassName() const override { return L"ContactsTestWnd"; }
};

// Stands in for the panel: stores each tree on the refresh thread, as the
// panel's handler does, and records what came.
struct TestNotifier : DuiLib::INotifyUI
{
    struct Notice
    {
        // False marks the closing notice, which carries no tree and ends the refresh.
        bool tree;
        int code, percentage;
        bool onRefreshThread, stored;
        DuiLib::CControlUI* sender;
    };
    // Taken when the fixture is built, on the test's own thread, so Notify can tell whether it
    // runs on another one.
    DWORD uiThread = GetCurrentThreadId();
    // Guards notices and ended, which the refresh thread writes and the test thread waits on.
    std::mutex lock;
    std::condition_variable done;
    std::vector<Notice> notices;
    bool ended = false;
    // Runs on the refresh thread before a tree is stored.
    std::function<void()> beforeStore;

    // Runs on the refresh thread, inside the task's own call. The progress object is read here and
    // no pointer to it is kept. Storing happens before the lock is taken, so a slow or held store
    // does not block the test thread on it.
    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (msg.sType != L"UpdateTree")
            return;
        const auto* progress = reinterpret_cast<const RefreshProgress*>(msg.wParam);
        ASSERT_NE(progress, nullptr);
        ITreeNode* root = progress->root;
        if (root && beforeStore)
            beforeStore();
        // Without a root nothing is stored, so the closing notice records false and stored equals
        // tree when all went well.
        bool stored = root && VisitBusinessAddressBook(root);
        std::lock_guard<std::mutex> hold(lock);
        notices.push_back(
            {root != nullptr, static_cast<int>(msg.lParam), progress->percentage, GetCurrentThreadId() != uiThread,
             stored, msg.pSender});
        if (!root) {
            ended = true;
            done.notify_all();
        }
    }
    // The flag covers an end that came before the wait began. Resetting it makes the notifier
    // ready for the next refresh, while the notices stay until a test clears them.
    void WaitEnd()
    {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [&] { return ended; });
        ended = false;
    }
};

// Sets up what a refresh needs: a database, a window with a control tree, and a notifier. Tests
// call Bind first and Refresh afterwards; Bind opens the books that the task works on.
class DirectoryRefresh : public ::testing::Test
{
protected:
    virtual bool Large() const { return false; }
    void SetUp() override
    {
        peers_ = &TestPeers(Large());
        // The servers outlive the tests, so requests logged by an earlier one must go before any
        // are counted.
        peers_->tls.ClearLog();
        peers_->plain.ClearLog();
        OrgAccountMgr().ClearOrgAccounts();
        path_ = CopyTemplate("contacts-org");
        SetCurrentAccount(CurrentAccount{L"login", L"uid", path_.wstring()});
        wnd_.Create(nullptr, L"contacts", WS_POPUP, 0, 0, 0, 200, 200);
        pm_.Init(wnd_.GetHWND());
        auto* root = new DuiLib::CVerticalLayoutUI;
        tree_ = new DuiLib::CControlUI;
        // The refresh sends its notices in the name of the control found under this name, which
        // the tests check against tree_.
        tree_->SetName(L"ContactGroupTree");
        // From here root owns tree_, and AttachDialog hands root to the paint manager, so neither
        // is deleted by the fixture.
        root->Add(tree_);
        pm_.AttachDialog(root);
        SetContactsPaintManager(&pm_, &notifier_);
    }
    void TearDown() override
    {
        // Closing comes first because it also ends the refresh tasks. A task still running could
        // otherwise notify through the paint manager and window that are taken away next.
        CloseAddressBooks();
        SetContactsPaintManager(nullptr, nullptr);
        ::DestroyWindow(wnd_.GetHWND());
    }
    // May be called again within a test to change the accounts; the domain in the address decides
    // which server each one is sent to.
    void Bind(const std::vector<std::pair<std::string, std::string>>& accounts)
    {
        std::vector<MailAccountInfo> mail;
        for (const auto& [address, password] : accounts) {
            MailAccountInfo m;
            m.aEmailAddress = W(address);
            m.aPassword = Utf8ToWideForTest(password);
            m.aEnterpriseContactsSerAddr =
                address.find(kDomainB) != std::string::npos ? peers_->PlainUrl() : peers_->TlsUrl();
            mail.push_back(m);
        }
        SetBoundAccounts(mail);
        // Drops what an earlier Bind registered, including passwords and session cookies, so the
        // next refresh signs in with the accounts given here.
        OrgAccountMgr().ClearOrgAccounts();
        ASSERT_TRUE(InitAddressBooks());
    }
    static std::wstring Utf8ToWideForTest(const std::string& s) { return ConvertUtf8ToWide(s); }
    // Turns the background refresh into a synchronous step: it returns after the closing notice
    // has arrived and the task is gone, so tests can read the notices without the lock.
    void Refresh()
    {
        ASSERT_TRUE(SetupRefreshTask(wnd_.GetHWND()));
        notifier_.WaitEnd();
        DeleteRefreshTasks();
    }
    // Reads over its own connection. NULL parents and addresses become empty strings to match the
    // server's rows, and sorting removes the dependence on storage order.
    std::vector<DirectoryPeer::Row> Cached(const std::string& domain)
    {
        std::vector<DirectoryPeer::Row> rows;
        CppSQLite3DB db;
        db.open(path_.c_str());
        CppSQLite3Statement st = db.compileStatement(
            "SELECT id, IFNULL(parentID,''), personuid, IFNULL(email,''), text FROM OrgnazitionAdrBook WHERE "
            "accountemail = ?1");
        st.bind(1, domain);
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            rows.push_back({q.getStringField(0), q.getStringField(1), q.getStringField(2),
                            q.getStringField(3), q.getStringField(4)});
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Sorted the same way as Cached, so that a plain equality finds missing, extra and changed
    // rows alike.
    std::vector<DirectoryPeer::Row> Expected(DirectoryPeer& peer, const std::string& domain)
    {
        std::vector<DirectoryPeer::Row> rows = peer.ExpectedRows(domain);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    Peers* peers_ = nullptr;
    fs::path path_;
    CTestWnd wnd_;
    DuiLib::CPaintManagerUI pm_;
    DuiLib::CControlUI* tree_ = nullptr;
    TestNotifier notifier_;
};

} // namespace

// Overrides the choice that SetUp makes through Large(), so the costly pair is used by this test's
// fixture alone.
class LargeDirectoryRefresh : public DirectoryRefresh
{
protected:
    bool Large() const override { return true; }
};

TEST_F(LargeDirectoryRefresh, MainPathWithPersonalWritesMeanwhile)
{
    Bind({{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}});
    // While the refresh stores 3,000 rows another thread adds 200 contacts
    // and 20 groups on its own connection.
    std::thread writer([&] {
        CDBOfPersonal own;
        ASSERT_TRUE(own.Open(path_.wstring()));
        for (int i = 0; i < 200; ++i) {
            ContactData c;
            CopyField(c.Email, L"w" + std::to_wstring(i) + L"@x.cn");
            EXPECT_EQ(own.AddPersonalContact(c, 0), kContactOther);
            // True for 20 of the 200 rounds, hence the 20 groups counted below.
            if (i % 10 == 0) {
                BranchData g;
                CopyField(g.Name, L"g" + std::to_wstring(i));
                EXPECT_TRUE(own.AddPersonalGroup(g));
            }
        }
    });
    Refresh();
    writer.join();
    // Equal counts with and without DISTINCT show that no contact was lost and that no two were
    // given the same number while the refresh was writing to the same file.
    EXPECT_EQ(Count(path_, "SELECT COUNT(DISTINCT ID) FROM ABPerson"), 200);
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM ABPerson"), 200);
    EXPECT_EQ(Count(path_, "SELECT COUNT(DISTINCT ID) FROM ABgroup"), 20);

    ASSERT_EQ(notifier_.notices.size(), 3u);
    // With two accounts there is a tree at 50 and one at 100 percent, then the closing notice,
    // which repeats 100.
    const int expected[3][2] = {{1, 50}, {1, 100}, {0, 100}};
    for (size_t i = 0; i < 3; ++i) {
        const TestNotifier::Notice& n = notifier_.notices[i];
        EXPECT_EQ(n.tree, expected[i][0] == 1) << i;
        EXPECT_EQ(n.code, kRefreshProgressCode);
        EXPECT_EQ(n.percentage, expected[i][1]) << i;
        EXPECT_TRUE(n.onRefreshThread) << i;
        EXPECT_EQ(n.stored, n.tree) << i;
        EXPECT_EQ(n.sender, tree_);
    }
    EXPECT_EQ(Cached(kDomainA), Expected(peers_->tls, kDomainA));
    EXPECT_EQ(Cached(kDomainB), Expected(peers_->plain, kDomainB));
    // Guards against the comparison above succeeding with two empty or stunted lists.
    EXPECT_GT(Cached(kDomainA).size(), 2800u);

    // The requests, their bodies and the session cookie of each server.
    for (auto [peer, user, domain] : {std::tuple{&peers_->tls, "alice%40a.example.org", kDomainA},
                                      std::tuple{&peers_->plain, "bob%40b.example.org", kDomainB}}) {
        std::vector<DirectoryPeer::LoggedRequest> log = peer->Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].path, "/auth/login");
        // The first letter of the domain completes the password, so "a.example.org" gives pw-a.
        // The user's @ arrives percent-encoded.
        EXPECT_EQ(log[0].body,
                  std::string("userName=") + user + "&password=pw-" + domain[0] + "&clienttype=pc");
        // A single sign-in serves the whole download; later requests rely on the session cookie.
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& r) { return r.path == "/auth/login"; }), 1);
        EXPECT_EQ(log[1].path, "/contacts/getContactsTree.do");
        EXPECT_EQ(log[1].body, "1");
        for (size_t i = 1; i < log.size(); ++i) {
            const std::string& b = log[i].body;
            // rfind with position 0 tests for a prefix: the session value that follows is
            // different each time and is left open.
            EXPECT_EQ(log[i].cookie.rfind(std::string("curdname=@") + domain + ";SESSION=", 0), 0u)
                << log[i].cookie;
            if (log[i].path == "/contacts/getContacts.do") {
                // The id lies between "groupId=" (8 characters) and the first &. For
                // "groupId=d1-1&flag=1" the & is at 12, so 12 - 8 = 4 characters are taken.
                std::string id = b.substr(8, b.find('&') - 8);
                EXPECT_EQ(b, "groupId=" + id + "&flag=1&page=1&rows=65535");
            } else if (i > 1) {
                // The same with "id=", and the department must appear both as id and as parentId.
                // Request 1 is left out since its body, the top level, has another form.
                std::string id = b.substr(3, b.find('&') - 3);
                EXPECT_EQ(b, "id=" + id + "&type=1&parentId=" + id);
            }
        }
        size_t departments = peer->DepartmentCount(domain) - 1; // the type "2" node is skipped
        // One request for persons per department: none is left out and none is asked twice.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](auto& r) { return r.path == "/contacts/getContacts.do"; }),
                  static_cast<long>(departments));
    }

    // Answers from the cache.
    // A person four levels down, with an apostrophe in the name.
    auto cachedA = Cached(kDomainA);
    std::map<std::string, DirectoryPeer::Row> departments;
    for (const auto& r : cachedA)
        if (r.personUid == "1")
            departments[r.id] = r;
    // Climbs from a department to the top and puts each name in front, giving "Top->Middle->Leaf".
    // An id missing from the map yields an empty row, whose empty parent ends the loop.
    auto pathOf = [&](std::string id) {
        std::string path;
        for (; !id.empty(); id = departments[id].parentId)
            path = departments[id].text + (path.empty() ? "" : "->" + path);
        return path;
    };
    DirectoryPeer::Row person;
    for (const auto& r : cachedA) {
        std::string p = pathOf(r.parentId);
        // Three arrows mean four levels, the full depth of this directory. The apostrophe makes
        // the later lookups and the search pass a quote through SQL.
        if (r.personUid == "-1" && r.email.size() && r.text.find('\'') != std::string::npos &&
            std::count(p.begin(), p.end(), '>') == 3) {
            person = r;
            break;
        }
    }
    // Stops here if the generated directory has no such person, since what follows would check an
    // empty row.
    ASSERT_FALSE(person.id.empty());
    ContactList persons;
    EXPECT_TRUE(LoadBusinessContacts(persons, person.parentId.c_str(), W(kDomainA)));
    EXPECT_TRUE(std::any_of(persons.begin(), persons.end(), [&](auto& c) { return c.Id == person.id; }));
    std::vector<std::wstring> mails;
    EXPECT_TRUE(GetBusinessEmails(W(kDomainA), mails, person.parentId.c_str()));
    EXPECT_EQ(mails.size(), persons.size());
    EXPECT_EQ(GetContactGroupNames(2, person.id), ConvertUtf8ToWide(pathOf(person.parentId)));
    // Searches once by name and once by six characters from inside the address, so a match in the
    // middle has to work. Exactly one hit also rules out duplicates.
    for (const std::wstring& text : std::vector<std::wstring>{ConvertUtf8ToWide(person.text),
                                                              ConvertUtf8ToWide(person.email.substr(2, 6))}) {
        ContactList found;
        EXPECT_TRUE(SearchContacts(text, found));
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](auto& c) { return c.Id == person.id; }), 1);
    }
    struct Departments : IVisitorOfTree
    {
        size_t seen = 0;
        bool Visit(ITreeNode* n, int e) override
        {
            // The condition adds 0 or 1, so leaves and other events do not count.
            seen += e == 0 && !n->IsLeaf();
            return true;
        }
    } tree;
    EXPECT_TRUE(UpdateBusinessTree(&tree, W(kDomainB)));
    EXPECT_EQ(tree.seen, peers_->plain.DepartmentCount(kDomainB) - 1);

    // The directory changes; a second refresh leaves exactly the new one.
    DirectoryPeer::Person added;
    added.id = "new-1";
    added.departmentId = person.parentId;
    added.name = "新人 D'Arcy";
    added.email = "new@a.example.org";
    // One person is added, one removed and a department renamed. Comparing the complete rows
    // afterwards shows that old entries are gone and not merely joined by new ones.
    peers_->tls.AddPerson(kDomainA, added);
    peers_->tls.RemovePerson(kDomainA, person.id);
    peers_->tls.RenameDepartment(kDomainA, person.parentId, "改名'部");
    notifier_.notices.clear();
    Refresh();
    EXPECT_EQ(Cached(kDomainA), Expected(peers_->tls, kDomainA));
    EXPECT_EQ(Cached(kDomainB), Expected(peers_->plain, kDomainB));
}

TEST_F(DirectoryRefresh, FailingAccountsKeepTheirRows)
{
    Bind({{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}});
    Refresh();
    auto oldA = Cached(kDomainA), oldB = Cached(kDomainB);

    // A directory marked keep must come out exactly as it was before the refresh; one not marked
    // must equal what its server holds now.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> accounts;
        std::function<void()> script;
        std::vector<int> percentages; // of the notices with a tree
        bool keepA, keepB;
        int ended; // the percentage of the last notice: -1 when a directory could not be had
    };
    // Percentages count accounts tried, not trees delivered: when the first of two fails, the one
    // tree comes at 100. Three accounts give 33, 66 and 100, rounded down. Three 502 answers use
    // up the attempts for one request, and that costs the domain its whole new download, not just
    // one department.
    const Case cases[] = {
        {"first refused",
         {{"alice@a.example.org", "wrong"}, {"bob@b.example.org", "pw-b"}},
         [] {},
         {100},
         true,
         false,
         kRefreshFailedPercentage},
        {"broken answer",
         {{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}},
         [&] { peers_->tls.ScriptFault("/contacts/getContactsTree.do", Fault::NotJson); },
         {100},
         true,
         false,
         kRefreshFailedPercentage},
        {"later download fails",
         {{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}},
         [&] { peers_->plain.ScriptFault("/contacts/getContacts.do", Fault::Refuse502, 3); },
         {50},
         false,
         true,
         kRefreshFailedPercentage},
        {"two accounts of one domain",
         {{"alice@a.example.org", "pw-a"}, {"carol@a.example.org", "pw-c"}, {"bob@b.example.org", "pw-b"}},
         [] {},
         {33, 66, 100},
         false,
         false,
         100},
    };
    for (const Case& k : cases) {
        // Old rows that a good download would replace are made different.
        CppSQLite3DB db;
        db.open(path_.c_str());
        // The mark tells a kept row from a freshly stored one with the same contents: "x~" stays
        // only where nothing was replaced. The old rows must be read after it.
        db.execDML("UPDATE OrgnazitionAdrBook SET text = text || '~'");
        oldA = Cached(kDomainA);
        oldB = Cached(kDomainB);
        Bind(k.accounts);
        // Scripted after Bind and just before the refresh, so the fault meets the refresh's own
        // requests.
        k.script();
        notifier_.notices.clear();
        Refresh();
        std::vector<int> got;
        for (const auto& n : notifier_.notices)
            if (n.tree)
                got.push_back(n.percentage);
        EXPECT_EQ(got, k.percentages) << k.name;
        // Asserted because back() below must not be called on an empty vector.
        ASSERT_FALSE(notifier_.notices.empty()) << k.name;
        EXPECT_FALSE(notifier_.notices.back().tree) << k.name;
        // A failed directory shows in the closing notice even if another account's tree arrived at
        // 100.
        EXPECT_EQ(notifier_.notices.back().percentage, k.ended) << k.name;
        EXPECT_EQ(Cached(kDomainA), k.keepA ? oldA : Expected(peers_->tls, kDomainA)) << k.name;
        EXPECT_EQ(Cached(kDomainB), k.keepB ? oldB : Expected(peers_->plain, kDomainB)) << k.name;
    }

    // A store that fails (a trigger refuses the insert) keeps the old rows.
    {
        CppSQLite3DB db;
        db.open(path_.c_str());
        db.execDML("UPDATE OrgnazitionAdrBook SET text = text || '~'");
        // The trigger is part of the database file, so it keeps refusing this domain's rows for
        // the rest of the test, including the last refresh.
        db.execDML("CREATE TRIGGER refuse BEFORE INSERT ON OrgnazitionAdrBook WHEN NEW.accountemail = "
                   "'b.example.org' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // Read again after the marking, since the loop's copy no longer matches the table.
    oldB = Cached(kDomainB);
    Bind({{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}});
    Refresh();
    // The rows must be the marked ones, so a store that breaks off may leave neither new rows nor
    // a gap where the old ones were.
    EXPECT_EQ(Cached(kDomainB), oldB);
    EXPECT_EQ(Cached(kDomainA), Expected(peers_->tls, kDomainA));

    // An account no longer bound loses its directory.
    Bind({{"bob@b.example.org", "pw-b"}});
    Refresh();
    EXPECT_TRUE(Cached(kDomainA).empty());
    EXPECT_EQ(Cached(kDomainB), oldB);
}

TEST(DirectoryWebClient, AnswersAndFaults)
{
    // The record counts in the table below belong to the large directory.
    Peers& p = TestPeers(true);
    DirectoryPeer& peer = p.tls;
    OrgAccountMgr().ClearOrgAccounts();
    AddAccount(L"alice@a.example.org", L"pw-a", p.TlsUrl());
    AddAccount(L"a+b@a.example.org", ConvertUtf8ToWide("x&y=z+%1 中文-0123456789ab"), p.TlsUrl());
    AddAccount(L"nobody@a.example.org", L"pw", L"");
    // Reaches the same HTTPS server under another host name, for the certificate check at the end.
    AddAccount(L"mallory@a.example.org", L"pw", W("https://localhost:" + std::to_string(peer.Http().Port())));
    CTmRequestInterface alice(L"alice@a.example.org");
    ASSERT_TRUE(alice.Login());
    EXPECT_TRUE(CTmRequestInterface(L"a+b@a.example.org").Login()); // 25 characters, encoded whole
    EXPECT_TRUE(alice.Login());

    peer.ClearLog();
    EXPECT_FALSE(CTmRequestInterface(L"nobody@a.example.org").Login());
    // The sign-in was turned down before a request went out to the peer.
    EXPECT_TRUE(peer.Log().empty());

    // A refused connection: three attempts with a pause after each, then false.
    {
        AddAccount(L"closed@a.example.org", L"pw", W("http://127.0.0.1:" + std::to_string(ClosedPort())));
        CTmRequestInterface closed(L"closed@a.example.org");
        BranchList out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(closed.LoadBranches(nullptr, out, true, L""));
        // The pauses add up to at least attempts times sleep, so a shorter run would mean a
        // skipped attempt or pause. The steady clock is unaffected by changes of the system time.
        EXPECT_GE(
            std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(CTmRequestInterface::kAttempts * CTmRequestInterface::kRetrySleepMs));
        EXPECT_TRUE(out.empty());
        // An empty list alone could also mean an empty directory; this flag tells the two apart.
        EXPECT_TRUE(closed.HadFailure());
    }

    // Six entries, most of them lacking something: no text, no id, no attributes, type "2", and a
    // null. At the top level only 42 survives; below a department the type "2" node is taken as
    // well, which makes two.
    const std::string top =
        "[{\"id\":42,\"text\":\"" + std::string(250, 'n') +
        "\",\"attributes\":{\"type\":\"1\"}},{\"id\":\"x\",\"attributes\":{\"type\":\"1\"}},"
        "{\"text\":\"t\",\"attributes\":{\"type\":\"1\"}},{\"id\":\"y\",\"text\":\"t\"},"
        "{\"id\":\"two\",\"text\":\"t\",\"attributes\":{\"type\":\"2\"}}, null]";
    struct Case
    {
        const char* name;
        std::function<void()> script;
        bool persons; // else the top level below department d1-1
        bool topLevel;
        bool answer;
        size_t records;
        size_t requests;
    };
    const std::string tree = "/contacts/getContactsTree.do", rows = "/contacts/getContacts.do";
    // A 502 is tried again, so two of them still end in an answer at the third request, while a
    // reply that is not JSON fails after one. With an array in place of a text, 23 of 24 persons
    // are delivered, yet the answer is false: callers must look at the result and not just at the
    // list.
    const Case cases[] = {
        {"502 three times", [&] { peer.ScriptFault(tree, Fault::Refuse502, 3); }, false, true, false, 0, 3},
        {"502 twice", [&] { peer.ScriptFault(tree, Fault::Refuse502, 2); }, false, true, true, 3, 3},
        {"not JSON", [&] { peer.ScriptFault(tree, Fault::NotJson); }, false, true, false, 0, 1},
        {"skipped nodes at the top", [&] { peer.ScriptAnswer(tree, top); }, false, true, true, 1, 1},
        {"type 2 below a department", [&] { peer.ScriptAnswer(tree, top); }, false, false, true, 2, 1},
        {"persons status 0", [&] { peer.ScriptFault(rows, Fault::StatusZero); }, true, false, true, 0, 1},
        {"persons array for text", [&] { peer.ScriptFault(rows, Fault::ArrayForText); }, true, false, false,
         23, 1},
        {"persons", [] {}, true, false, true, 24, 1},
        {"persons not JSON", [&] { peer.ScriptFault(rows, Fault::NotJson); }, true, false, false, 0, 1},
    };
    for (const Case& k : cases) {
        // Cleared for each case so that the request count covers this case alone.
        peer.ClearLog();
        k.script();
        // A new object needs no sign-in of its own: the session from the Login above belongs to
        // the registered account, which is why one request is enough.
        CTmRequestInterface source(L"alice@a.example.org");
        size_t got = 0;
        bool answer;
        if (k.persons) {
            ContactList out;
            answer = source.LoadContacts("d1-1", out, false);
            got = out.size();
            for (const ContactData& c : out)
                EXPECT_STREQ(c.AccountEmail, L"a.example.org");
        } else {
            BranchList out;
            answer = source.LoadBranches(k.topLevel ? nullptr : "d1-1", out, k.topLevel, L"");
            got = out.size();
            if (k.script && got && std::string(k.name).find("skipped") != std::string::npos) {
                // The id was a JSON number in the answer and must arrive as text. The name of 250
                // characters is cut to 199.
                EXPECT_STREQ(out[0].Id, "42");
                EXPECT_EQ(std::wstring(out[0].Name).size(), 199u);
            }
        }
        EXPECT_EQ(answer, k.answer) << k.name;
        EXPECT_EQ(got, k.records) << k.name;
        EXPECT_EQ(peer.Log().size(), k.requests) << k.name;
    }

    // Persons: one without a name is skipped, one without an address kept.
    ContactList all;
    // The list is passed on from call to call and the results gather in it, so the checks below
    // cover five departments together.
    for (int d = 1; d <= 5; ++d)
        CTmRequestInterface(L"alice@a.example.org")
            .LoadContacts(("d1-" + std::to_string(d)).c_str(), all, false);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](auto& c) { return c.Email[0] == 0; }));
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](auto& c) { return c.ShowName[0] != 0; }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](auto& c) { return std::isdigit(c.Id[0]); }));

    // A certificate other than the pinned one fails the sign-in
    // ("localhost" is in the peer's certificate, but the pinned file is
    // replaced by another one).
    fs::path pinned = GetProgramFolderA() + "vrelk/VantryServer.cer";
    // The program folder belongs to the shared large pair, so the original certificate has to be
    // put back for later tests.
    std::string kept = ReadBytes(pinned);
    peers::SelfSignedCertificate other =
        peers::MakeSelfSignedCertificate(peers::MakeTempFolder("contacts-cert"), "localhost");
    fs::copy_file(other.derPath, pinned, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(CTmRequestInterface(L"mallory@a.example.org").Login());
    std::ofstream(pinned, std::ios::binary) << kept;
    EXPECT_TRUE(CTmRequestInterface(L"mallory@a.example.org").Login() == false); // no such user at the peer
}

// Follows one set of registered accounts through lookup, identifiers and the hand-over from the
// host; the expected counts build on each other.
TEST(DirectoryAccounts, RegistrationAndIdentifiers)
{
    OrgAccountMgr().ClearOrgAccounts();
    AddAccount(L"b@two.org", L"p1", L"https://s");
    AddAccount(L"a@one.org", L"p2", L"https://s");
    // A second registration of a known address changes nothing: the first password stays and the
    // count remains three.
    AddAccount(L"a@one.org", L"other", L"https://t");
    AddAccount(L"c@one.org", L"p3", L"https://s");
    OrgAccountMap m = OrgAccountMgr().GetOrgAccounts();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[L"a@one.org"].strPassword, L"p2");
    EXPECT_EQ(m[L"a@one.org"].nNumber, 2);
    EXPECT_EQ(OrgAccountMgr().GetOrgAccountDomains(), (std::vector<std::wstring>{L"one.org", L"two.org"}));
    CCloudAccountInfo changed = m[L"a@one.org"];
    changed.strCookie = L"Cookie:x";
    OrgAccountMgr().UpdateOrgAccount(L"A@one.org", changed);
    EXPECT_TRUE(OrgAccountMgr().GetOrgAccounts()[L"a@one.org"].strCookie.empty());
    // An address without @ keeps its whole text as strDomain, while GetDomain returns nothing for
    // it.
    CCloudAccountInfo bare(L"p", L"u", L"nobody", L"x");
    EXPECT_EQ(bare.strDomain, L"nobody");
    EXPECT_EQ(bare.GetDomain(), L"");

    std::wstring longPassword = ConvertUtf8ToWide("x&y=z+%1 中文-0123456789ab");
    std::wstring id = MakeAccountIdentifier(L"a@one.org", longPassword, L"");
    EXPECT_EQ(id.find(longPassword), std::wstring::npos);
    // 10 + 64 + 1 = 75 characters. The length does not depend on the password, and the password
    // itself must not appear in the text.
    EXPECT_EQ(id.size(), std::wstring(L"a@one.org,").size() + 64 + 1);
    // One more character in the password gives another identifier, which is how a changed password
    // can be noticed.
    EXPECT_NE(id, MakeAccountIdentifier(L"a@one.org", longPassword + L"!", L""));

    // The host's accounts: the same ones are marked signed in, a changed
    // password or server is taken over (the old session goes), a new
    // address is registered.
    auto bind = [](const std::wstring& password, const std::wstring& server) {
        MailAccountInfo m;
        m.aEmailAddress = L"a@one.org";
        m.aPassword = password;
        m.aEnterpriseContactsSerAddr = server;
        MailAccountInfo n = m;
        n.aEmailAddress = L"new@one.org";
        SetBoundAccounts({m, n});
        SyncBoundAccounts();
        return OrgAccountMgr().GetOrgAccounts();
    };
    // Starts from a failed state with an old cookie, so the checks can tell which of the two an
    // unchanged account keeps: the cookie stays and the state becomes done.
    OrgAccountMgr().SetLoginState(L"a@one.org", kLoginFailed);
    OrgAccountMgr().SetOrgAccountCookie(L"a@one.org", L"Cookie:old");
    m = bind(L"p2", L"https://s");
    EXPECT_EQ(m[L"a@one.org"].nLoginState, kLoginDone);
    EXPECT_EQ(m[L"a@one.org"].strCookie, L"Cookie:old");
    EXPECT_EQ(m[L"new@one.org"].strPassword, L"p2");
    // The two registered accounts that the host did not name stay, so it is three plus the new
    // one.
    EXPECT_EQ(m.size(), 4u);
    m = bind(longPassword, L"https://s");
    EXPECT_EQ(m[L"a@one.org"].strPassword, longPassword);
    // A session obtained with the old password must not be used on, so its cookie goes with it.
    EXPECT_TRUE(m[L"a@one.org"].strCookie.empty());
    m = bind(longPassword, L"https://u");
    EXPECT_EQ(m[L"a@one.org"].strServerUrl, L"https://u");
    EXPECT_EQ(m.size(), 4u);
}

TEST(RefreshTask, TicksStartStopAndManager)
{
    struct Case
    {
        DWORD last, now, interval;
        bool due;
    };
    // The difference is unsigned and so survives the tick counter's wrap: 5 - 0xFFFFFFF0 is 21,
    // which exceeds 10. A last tick of 0 counts as due even with interval 0, while after a run
    // interval 0 means no repeat, as in 100 to 900.
    for (Case k : {Case{0, 5, 0, true}, Case{100, 105, 10, false}, Case{100, 111, 10, true},
                   Case{0xFFFFFFF0u, 5, 10, true}, Case{0xFFFFFFF0u, 0xFFFFFFF5u, 10, false},
                   Case{100, 900, 0, false}})
        EXPECT_EQ(CTaskOfRefresh::IsDue(k.last, k.now, k.interval), k.due) << k.last << " " << k.now;

    // Stays inside its refresh until told to stop, which gives the test a running task for as long
    // as it needs one. m_nRuns shows how often the work was entered.
    struct Slow : CTaskOfRefresh
    {
        std::atomic<bool> release{false};
        bool DoRefresh() override
        {
            ++m_nRuns;
            while (!release && !m_bStop)
                Sleep(5);
            return true;
        }
    };
    // On the heap because DeleteAll at the end deletes the tasks the manager still holds.
    auto* task = new Slow;
    task->Init(0, 10, nullptr);
    task->Start();
    // Waits until the thread is inside DoRefresh; a stop before that would test a different
    // situation.
    while (task->m_nRuns == 0)
        std::this_thread::yield();
    task->Start(); // one thread only
    EXPECT_TRUE(task->IsRunning());
    EXPECT_TRUE(task->Stop());
    EXPECT_FALSE(task->IsRunning());
    // Still 1 after the second Start, so that call launched no second thread.
    EXPECT_EQ(task->m_nRuns, 1);
    EXPECT_TRUE(task->Stop()); // ended: returns at its first check

    CTaskMgr mgr;
    auto* other = new Slow;
    mgr.AddTask(task);
    mgr.AddTask(other);
    Slow stranger;
    // Removing a task the manager does not know is ignored, and the count stays at two.
    mgr.RemoveTask(&stranger);
    EXPECT_EQ(mgr.Tasks().size(), 2u);
    mgr.RemoveTask(other);
    EXPECT_EQ(mgr.Tasks().size(), 1u);
    // RemoveTask only takes the task off the list, so deleting it falls to the caller.
    delete other;
    mgr.StartAll();
    mgr.StopAll();
    mgr.DeleteAll(); // waits for any thread still on the task
}

TEST_F(DirectoryRefresh, StopDuringASlowLevelKeepsTheOldRows)
{
    Bind({{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}});
    Refresh();
    {
        CppSQLite3DB db;
        db.open(path_.c_str());
        // Marks the rows so that a refresh which stores anything after the stop becomes visible.
        db.execDML("UPDATE OrgnazitionAdrBook SET text = text || '~'");
    }
    auto oldA = Cached(kDomainA), oldB = Cached(kDomainB);
    peers_->tls.ClearLog();
    // The answer in flight would outlast the one second Stop waits: it is
    // cancelled.
    peers_->tls.ScriptFault("/contacts/getContacts.do", Fault::Delay, 1, 30000);
    ASSERT_TRUE(SetupRefreshTask(wnd_.GetHWND()));
    // Counts from the cleared log, so the first refresh's requests are not included.
    auto persons = [&] {
        auto log = peers_->tls.Log();
        return std::count_if(log.begin(), log.end(),
                             [](auto& r) { return r.path == "/contacts/getContacts.do"; });
    };
    // The request must have reached the server before Stop is called, or there would be no answer
    // in flight to cancel.
    while (persons() == 0)
        std::this_thread::yield();
    ITask* task = RefreshTaskMgr()->Tasks().at(0);
    EXPECT_TRUE(task->Stop());
    // Ends and removes the task, so the pointer above must not be used after this line.
    CloseAddressBooks();
    EXPECT_EQ(RefreshTaskMgr(), nullptr);
    EXPECT_EQ(persons(), 1); // nothing asked after the stop
    EXPECT_EQ(Cached(kDomainA), oldA);
    EXPECT_EQ(Cached(kDomainB), oldB);

    // A stop that comes while the first directory is being stored: that
    // store completes, the second directory is not fetched.
    Bind({{"alice@a.example.org", "pw-a"}, {"bob@b.example.org", "pw-b"}});
    // Cleared so that the final count shows what this second refresh asked of the other server.
    peers_->plain.ClearLog();
    std::atomic<bool> storing{false};
    // Runs on the refresh thread between the download and the store. Raising storing lets the test
    // send its stop at that very point.
    notifier_.beforeStore = [&] {
        auto* refresh = static_cast<CTaskOfRefresh*>(RefreshTaskMgr()->Tasks().at(0));
        storing = true;
        while (!refresh->m_bStop) // the store is held until the stop comes
            Sleep(1);
    };
    ASSERT_TRUE(SetupRefreshTask(wnd_.GetHWND()));
    while (!storing)
        std::this_thread::yield();
    EXPECT_TRUE(RefreshTaskMgr()->Tasks().at(0)->Stop());
    notifier_.beforeStore = nullptr;
    // Waits for the thread, so the store that was under way has finished before the rows are read.
    DeleteRefreshTasks();
    EXPECT_EQ(Cached(kDomainA), Expected(peers_->tls, kDomainA));
    EXPECT_EQ(Cached(kDomainB), oldB);
    auto log = peers_->plain.Log();
    // Sign-ins are left out of the count: what matters is that no tree or persons were asked of
    // the second server.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& r) { return r.path != "/auth/login"; }), 0);
}
