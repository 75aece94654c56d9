/*
 * Checks the contacts database at two levels, against scratch SQLite files. The schema tests build
 * a file from SQL text, let CDBOfAddress upgrade it, and then judge the result over a second
 * connection that does not go through the code under test. The fixture tests point the
 * process-wide current account at a fresh copy of the template before they open the address books,
 * since the books find their file through that account. Both books are module state, so TearDown
 * closes them before the next test chooses another file.
 */
#include "ContactsTestSupport.h"

#include "contacts/data/AddressBook.h"
#include "contacts/data/AddressBookServices.h"
#include "contacts/data/DBOfPersonal.h"
#include "common/VolumeLetter.h"

#include <gtest/gtest.h>

#include <set>

using namespace ZennortContactDll;
using namespace contacts_test;

namespace {

// V0 fills the %s with either nothing or one more column, so the same text gives a table of 11 or
// of 12 columns.
const char* const kV0Person =
    "CREATE TABLE ABPerson( ID INTEGER, First TEXT, Last TEXT, DisplayName TEXT, Email TEXT, Phone TEXT, "
    "Note TEXT, Sex INTEGER, Birthday TEXT, HomePage TEXT, ImageURI TEXT%s );";
// MailAndPhone is absent here on purpose of the checks below: a query on it can succeed after an
// upgrade only if the upgrade created the table.
const char* const kOtherTables = "CREATE TABLE ABgroup( ID INTEGER, Name TEXT ); CREATE TABLE "
                                 "ABGroupMembers( UID INTEGER, group_id INTEGER, "
                                 "member_id INTEGER ); CREATE TABLE OrgnazitionAdrBook( id TEXT, parentID "
                                 "TEXT, personuid TEXT, email TEXT, "
                                 "accountemail TEXT, text TEXT );";
// The first row carries a non-ASCII name and an apostrophe (doubled for SQL), so a copy step that
// mishandles quoting or encoding shows up in the row check.
const char* const kRows =
    "INSERT INTO ABPerson (ID, First, Last, Email) VALUES (2, '张', 'O''Brien', 'z@x.cn'), "
    "(3, 'Ann', 'Lee', 'ann@x.cn');";

// The order of the parts matters: extra may alter ABPerson, so the table must exist by then. The
// rows come last and name their columns, so they fit whatever columns extra has added.
std::string V0(bool imageData, const std::string& extra)
{
    char person[600];
    snprintf(person, sizeof(person), kV0Person, imageData ? ", ImageData TEXT" : "");
    return std::string(person) + kOtherTables + extra + kRows;
}

// Field 1 of a table_info row is the column name, and the rows come in table order, so comparing
// the result also checks the column order.
std::vector<std::string> Columns(const fs::path& db)
{
    CppSQLite3DB c;
    c.open(db.c_str());
    std::vector<std::string> names;
    CppSQLite3Query q = c.execQuery("PRAGMA table_info(ABPerson)");
    for (; !q.eof(); q.nextRow())
        names.push_back(q.getStringField(1));
    return names;
}

// QQ and Nickname stand before HomePage, while SQLite's ALTER TABLE ADD can only append at the
// end. A file upgraded by adding columns alone would hold the same 28 names and still fail the
// comparison.
const std::vector<std::string> kV2Columns = {
    "ID",       "First",    "Last",      "DisplayName", "Email",      "Phone",    "Note",
    "Sex",      "Birthday", "QQ",        "Nickname",    "HomePage",   "Country0", "State0",
    "City0",    "Street0",  "Postcode0", "Company",     "Department", "Position", "Fax",
    "Country1", "State1",   "City1",     "Street1",     "Postcode1",  "ImageURI", "ImageData"};

// Opening and upgrading are judged apart: a locked, newer or damaged file is still expected to
// open, and only the returned upgrade result tells it failed.
bool Upgrade(const fs::path& db)
{
    CDBOfAddress a;
    EXPECT_TRUE(a.Open(db.wstring()));
    return a.UpgradeSchema();
}

} // namespace

TEST(ContactsDatabase, UpgradeToVersion2KeepsRows)
{
    // These sixteen columns are appended to the twelve of version 0, which gives the 28 of version
    // 2 but in another order.
    const std::string v1Columns =
        "ALTER TABLE ABPerson ADD QQ TEXT; ALTER TABLE ABPerson ADD Nickname TEXT; ALTER TABLE ABPerson ADD "
        "Country0 TEXT; ALTER TABLE ABPerson ADD State0 TEXT; ALTER TABLE ABPerson ADD City0 TEXT; ALTER "
        "TABLE "
        "ABPerson ADD Street0 TEXT; ALTER TABLE ABPerson ADD Postcode0 TEXT; ALTER TABLE ABPerson ADD "
        "Company "
        "TEXT; ALTER TABLE ABPerson ADD Department TEXT; ALTER TABLE ABPerson ADD Position TEXT; ALTER TABLE "
        "ABPerson ADD Fax TEXT; ALTER TABLE ABPerson ADD Country1 TEXT; ALTER TABLE ABPerson ADD State1 "
        "TEXT; "
        "ALTER TABLE ABPerson ADD City1 TEXT; ALTER TABLE ABPerson ADD Street1 TEXT; ALTER TABLE ABPerson "
        "ADD "
        "Postcode1 TEXT;";
    struct Case
    {
        const char* name;
        std::string sql;
    };
    // The interrupted case has three of the sixteen columns while user_version is still 0, so an
    // upgrade that blindly added them all would hit duplicate names.
    const Case cases[] = {
        {"version 0", V0(true, "")},
        {"version 1", V0(true, v1Columns + "PRAGMA user_version = 1;")},
        {"version 0, interrupted before",
         V0(true, "ALTER TABLE ABPerson ADD QQ TEXT; ALTER TABLE ABPerson ADD "
                  "Nickname TEXT; ALTER TABLE ABPerson ADD Fax TEXT;")},
        {"version 0 without ImageData", V0(false, "")},
    };
    for (const Case& k : cases) {
        fs::path db = MakeDatabase("contacts-up", k.sql);
        EXPECT_TRUE(Upgrade(db)) << k.name;
        EXPECT_EQ(Columns(db), kV2Columns) << k.name;
        EXPECT_EQ(Count(db, "PRAGMA user_version"), 2) << k.name;
        EXPECT_EQ(Count(db,
                        "SELECT COUNT(*) FROM ABPerson WHERE (ID = 2 AND First = '张' AND Last = 'O''Brien') "
                        "OR (ID = 3 AND Email = 'ann@x.cn')"),
                  2)
            << k.name;
        // A count of 0 proves that the table exists and is empty.
        EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM MailAndPhone"), 0) << k.name;
        // A second open leaves the file alone.
        std::string bytes = ReadBytes(db);
        EXPECT_TRUE(Upgrade(db));
        // Comparing bytes is stricter than comparing contents: a write transaction that changes
        // nothing visible would still alter SQLite's header counters.
        EXPECT_EQ(ReadBytes(db), bytes) << k.name;
    }

    // The shipped template itself starts at version 0, so a new user's file takes the same upgrade
    // path.
    fs::path shipped = CopyTemplate("contacts-up");
    EXPECT_EQ(Count(shipped, "PRAGMA user_version"), 0);
    EXPECT_TRUE(Upgrade(shipped));
    EXPECT_EQ(Columns(shipped), kV2Columns);
}

TEST(ContactsDatabase, LockedNewerAndDamagedFilesAreLeftAsTheyAre)
{
    // The short wait keeps the locked case quick. The setting outlives this test, hence the long
    // value set again further down.
    SetContactsBusyTimeout(200);
    fs::path db = MakeDatabase("contacts-lock", V0(true, ""));
    {
        CppSQLite3DB holder;
        holder.open(db.c_str());
        // An exclusive transaction keeps other connections from writing, so the upgrade has to
        // give up once its wait is over.
        holder.execDML("BEGIN EXCLUSIVE;");
        EXPECT_FALSE(Upgrade(db));
        holder.execDML("ROLLBACK;");
    }
    // The failed attempt must leave the old version number and both rows, otherwise the retry
    // would start from a half-changed file.
    EXPECT_EQ(Count(db, "PRAGMA user_version"), 0);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM ABPerson"), 2);
    EXPECT_TRUE(Upgrade(db)); // the next open tries again
    EXPECT_EQ(Columns(db), kV2Columns);
    SetContactsBusyTimeout(60000);

    fs::path newer = MakeDatabase("contacts-new", V0(true, "PRAGMA user_version = 5;"));
    fs::path damaged = fs::path(peers::MakeTempFolder("contacts-bad")) / "ContactsDB.sqlite";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // they are read back. SQLite does not look at the header until first use, which is why opening
    // such a file can still succeed.
    std::ofstream(damaged) << std::string(3000, 'Z');
    for (const fs::path& p : {newer, damaged}) {
        std::string bytes = ReadBytes(p);
        EXPECT_FALSE(Upgrade(p));
        EXPECT_EQ(ReadBytes(p), bytes);
    }
    CDBOfAddress closed;
    EXPECT_FALSE(closed.Open(L""));
    EXPECT_FALSE(closed.IsOpen());
}

// Gives each test a newly copied database, so contact and group numbers start from the same point
// and can be checked as literals.
class PersonalBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The account must name the new file before InitAddressBooks runs; the other way round the
        // books would open on the previous account's path.
        path_ = CopyTemplate("contacts-book");
        SetCurrentAccount(CurrentAccount{L"login", L"uid", path_.wstring()});
        ASSERT_TRUE(InitAddressBooks());
        book_ = ZennortContactDll::PersonalBook();
        ASSERT_NE(book_, nullptr);
    }
    void TearDown() override { CloseAddressBooks(); }

    ContactData Contact(const wchar_t* first, const wchar_t* last, const wchar_t* email)
    {
        ContactData c;
        CopyField(c.First, first);
        CopyField(c.Last, last);
        CopyField(c.Email, email);
        return c;
    }
    // The book writes the new number into g.Id as text; the tests want it as an int to compare and
    // to pass on.
    int AddGroup(const wchar_t* name)
    {
        BranchData g;
        CopyField(g.Name, name);
        EXPECT_TRUE(book_->AddPersonalGroup(g));
        return std::atoi(g.Id);
    }

    fs::path path_;
    // Borrowed from the module: it must not be used after CloseAddressBooks. Tests that close or
    // reopen the books ask PersonalBook() again.
    CDBOfPersonal* book_ = nullptr;
};

// One long scenario on one file; later steps rely on the numbers given earlier: contacts 2, 3 and
// 4, then 40 by raw SQL, and groups 1 and 2.
TEST_F(PersonalBookTest, GroupsContactsAndMemberships)
{
    struct Recorder : IVisitorOfTree
    {
        std::vector<int> events;
        bool Visit(ITreeNode*, int e) override
        {
            events.push_back(e);
            return true;
        }
    } empty;
    EXPECT_TRUE(UpdatePersonalTree(&empty));
    // With no groups stored the walk still reports these two events and nothing between them.
    EXPECT_EQ(empty.events, (std::vector<int>{3, 5}));

    EXPECT_EQ(AddGroup(L"Friends"), 1);
    int work = AddGroup(L"Work");
    EXPECT_EQ(work, 2);
    BranchData rename;
    CopyField(rename.Id, "2");
    CopyField(rename.Name, L"Work");
    // The new name is refused because a group already has it, even though that group is the one
    // being renamed.
    EXPECT_FALSE(book_->RenameGroup(rename));
    CopyField(rename.Name, L"工作'组");
    EXPECT_TRUE(book_->RenameGroup(rename));

    ContactData ann = Contact(L"Ann", L"Lee", L"ann@x.cn");
    CopyField(ann.ParentId, "1");
    EXPECT_EQ(book_->AddPersonalContact(ann, 1), kContactAdded);
    EXPECT_STREQ(ann.Id, "2");
    ContactData again = Contact(L"Other", L"", L"ann@x.cn");
    // The name differs, so it is the address that makes this a duplicate.
    EXPECT_EQ(book_->AddPersonalContact(again, 1), kContactExists);
    ContactData obrien = Contact(L"张", L"O'Brien", L"ob@x.cn");
    // Group 0 does not mean failure: the contact is stored, as the row count below shows, and the
    // result merely differs from kContactAdded.
    EXPECT_EQ(book_->AddPersonalContact(obrien, 0), kContactOther);
    EXPECT_STREQ(obrien.ParentId, "0");
    EXPECT_STREQ(obrien.Id, "3");
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM ABPerson"), 2);

    // Membership order: Work first, then Friends.
    ContactData inWork = obrien;
    CopyField(inWork.ParentId, "2");
    EXPECT_TRUE(book_->UpdatePersonalContact(inWork));
    CopyField(inWork.ParentId, "1");
    EXPECT_TRUE(book_->AddContactToGroup(inWork));
    // Names follow the order of joining, not the group numbers: group 2 comes before group 1.
    EXPECT_EQ(GetContactGroupNames(1, "3"), L"工作'组;Friends");
    EXPECT_EQ(GetContactGroupNames(1, "2"), L"Friends");

    ContactList all, friends;
    EXPECT_TRUE(LoadAllPersonalContacts(all, 0));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[1].ShowName, L"张 O'Brien");
    EXPECT_STREQ(all[0].ShowName, L"Ann Lee");
    // The parts are joined by a space unless both are Chinese, and an empty part leaves no stray
    // space. "张" with "O'Brien" above therefore gets one.
    const std::wstring names[][3] = {{L"Anna", L"Berg", L"Anna Berg"},
                                     {L"王", L"磊", L"王磊"},
                                     {L"", L"Berg", L"Berg"},
                                     {L"Anna", L"", L"Anna"}};
    for (const auto& n : names)
        EXPECT_EQ(JoinShowName(n[0], n[1]), n[2]);
    EXPECT_TRUE(LoadPersonalContacts(friends, 1));
    EXPECT_EQ(friends.size(), 2u);

    ContactData byMail = Contact(L"", L"", L"ob@x.cn");
    EXPECT_TRUE(book_->LoadPersonalContactByEmail(byMail));
    EXPECT_STREQ(byMail.Last, L"O'Brien");
    ContactData twin = Contact(L"Twin", L"", L"twin@x.cn"), twin2 = twin;
    EXPECT_EQ(book_->AddPersonalContact(twin, 0), kContactOther);
    CppSQLite3DB raw;
    raw.open(path_.c_str());
    // Raw SQL gets past the duplicate check, so two rows now share an address and the lookup below
    // must refuse to pick one.
    raw.execDML("INSERT INTO ABPerson (ID, First, Email) VALUES (40, 'Twin2', 'twin@x.cn')");
    EXPECT_FALSE(book_->LoadPersonalContactByEmail(twin2));

    MailAndPhoneList items = {{"3", L"second@x.cn", L"123"}, {"3", L"第三@x.cn", L""}};
    // Contact 3 has nothing stored yet, so the result is the length of the whole list, including
    // entries the caller put there.
    EXPECT_EQ(GetContactMailsAndPhones("3", items), 2); // appended to the two given
    // Two rows go in and 1 comes back: the result signals success and is not a row count.
    EXPECT_EQ(ReplaceContactMailsAndPhones({{"3", L"one@x.cn", L"9"}, {"3", L"two@x.cn", L"8"}}, "3"), 1);
    MailAndPhoneList read;
    EXPECT_EQ(GetContactMailsAndPhones("3", read), 2);
    EXPECT_EQ(ReplaceContactMailsAndPhones({{"3", L"only@x.cn", L"7"}}, "3"), 1);
    // Loading appends, so without this the one remaining row would come on top of the two read
    // before.
    read.clear();
    ASSERT_EQ(GetContactMailsAndPhones("3", read), 1);
    EXPECT_EQ(read[0].Mail, L"only@x.cn");

    EXPECT_TRUE(book_->DeletePersonalGroup(1));
    // Deleting a group removes its memberships but none of the four people.
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM ABPerson"), 4);
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM ABGroupMembers WHERE group_id = 1"), 0);
    // A deleted contact's extra addresses go with it: the next contact may
    // take its number and must not show them.
    EXPECT_TRUE(book_->DeletePersonalContact(3));
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM MailAndPhone WHERE BelongToMember = '3'"), 0);
    EXPECT_EQ(ReplaceContactMailsAndPhones({{"40", L"old@x.cn", L"1"}}, "40"), 1);
    EXPECT_TRUE(book_->DeletePersonalContact(40));
    EXPECT_EQ(Count(path_, "SELECT COUNT(*) FROM MailAndPhone WHERE BelongToMember = '40'"), 0);
    // Rows a deletion left behind in an older file do not reach the contact
    // that takes their number.
    raw.execDML("INSERT INTO MailAndPhone (BelongToMember, Mail, Phone) VALUES ('5', 'stale@x.cn', '')");
    // Contacts 2 and 4 remain, so the new one gets 5, the number the stale row already refers to.
    ContactData next = Contact(L"Next", L"", L"next@x.cn");
    EXPECT_EQ(book_->AddPersonalContact(next, 0), kContactOther);
    EXPECT_STREQ(next.Id, "5");
    MailAndPhoneList inherited;
    EXPECT_EQ(GetContactMailsAndPhones("5", inherited), 0);

    ContactList found;
    EXPECT_TRUE(SearchContacts(L"ann@", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, 1);
}

TEST_F(PersonalBookTest, ManyGroupsAndOpeningTwice)
{
    ContactData c = Contact(L"Many", L"Groups", L"m@x.cn");
    ASSERT_EQ(book_->AddPersonalContact(c, 0), kContactOther);
    std::wstring expected;
    for (int i = 1; i <= 270; ++i) {
        std::wstring name = L"g" + std::to_wstring(i);
        ASSERT_EQ(AddGroup(name.c_str()), i);
        CopyField(c.ParentId, std::to_string(i));
        ASSERT_TRUE(book_->AddContactToGroup(c));
        // The joined text reaches 1241 characters: 18 + 270 + 684 for the names and 269
        // separators. A fixed buffer of a smaller size would cut it.
        expected += (i > 1 ? L";" : L"") + name;
    }
    EXPECT_EQ(GetContactGroupNames(1, c.Id), expected);

    ASSERT_TRUE(InitAddressBooks());
    ASSERT_TRUE(InitAddressBooks());
    ASSERT_NE(PersonalBook(), nullptr);
    EXPECT_TRUE(PersonalBook()->IsOpen());
    EXPECT_TRUE(BusinessBook()->IsOpen());
    // Closing twice must be harmless, because TearDown closes once more after a test that has done
    // so itself.
    CloseAddressBooks();
    CloseAddressBooks();
    EXPECT_EQ(PersonalBook(), nullptr);
    ContactList none;
    EXPECT_FALSE(LoadAllPersonalContacts(none, 0));
    MailAndPhoneList items;
    // The books are closed and the list is empty, so this 2 is a status and not a number of rows.
    EXPECT_EQ(GetContactMailsAndPhones("2", items), 2);
    EXPECT_EQ(GetContactGroupNames(7, "2"), L"No group");
}

// The books live on the encrypted volume: its unmount closes both of them,
// so no descriptor of the process keeps the database open.
TEST_F(PersonalBookTest, VolumeUnmountClosesTheBooks)
{
    auto openOnBook = [&] {
        int n = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // The error code form keeps a descriptor that vanishes during the walk from throwing;
            // its link then reads as an empty path and does not match.
            if (fs::read_symlink(fd.path(), ec) == path_)
                ++n;
        }
        return n;
    };
    // Shows that the comparison can find the file at all; without it the 0 below would prove
    // little.
    ASSERT_GT(openOnBook(), 0);
    CloseVolumeFiles();
    EXPECT_EQ(PersonalBook(), nullptr);
    EXPECT_EQ(BusinessBook(), nullptr);
    EXPECT_EQ(openOnBook(), 0);
}

TEST_F(PersonalBookTest, DepartmentPathsAndRootIds)
{
    CppSQLite3DB raw;
    raw.open(path_.c_str());
    // p1 hangs below mid and top, while l1 and l2 are each other's parent with p2 below them.
    // Climbing from p2 must end with an empty path instead of running forever.
    raw.execDML("INSERT INTO OrgnazitionAdrBook (id, parentID, personuid, email, accountemail, text) VALUES "
                "('top', '', '1', NULL, 'd.org', '总部'), ('mid', 'top', '1', NULL, 'd.org', 'R''D'), "
                "('p1', 'mid', '-1', 'p1@d.org', 'd.org', '王'), ('l1', 'l2', '1', NULL, 'd.org', 'x'), "
                "('l2', 'l1', '1', NULL, 'd.org', 'y'), ('p2', 'l1', '-1', 'p2@d.org', 'd.org', 'loop')");
    struct Case
    {
        const char* id;
        std::wstring path;
    };
    for (const Case& k : {Case{"p1", L"总部->R'D"}, Case{"p2", L""}, Case{"none", L""}})
        EXPECT_EQ(GetContactGroupNames(2, k.id), k.path) << k.id;

    CBusinessAddress book;
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        CTreeBranch* root = book.NewRootBranch(nullptr, kRootText);
        // The id is copied into a string because the node that holds it is deleted two lines on.
        ids.push_back(root->GetId());
        EXPECT_STREQ(static_cast<BranchData*>(root->GetData(nullptr))->Name, L"根节点");
        DeleteTree(root);
    }
    // Other tests may have drawn numbers from the same counter, so the check is that the second id
    // follows the first, not that it has a given value.
    int first = std::atoi(ids[0].c_str() + std::strlen("CompanyID_"));
    EXPECT_EQ(ids[0], "CompanyID_" + std::to_string(first));
    EXPECT_EQ(ids[1], "CompanyID_" + std::to_string(first + 1));
}
