/*
 * Reads and writes the personal address book in SQLite: groups, contacts, the rows that link them,
 * and extra mail addresses and phones. Queries for whole contacts select kContactSelectColumns,
 * and ReadPersonalContact turns a row into a ContactData by position. Adding a group, adding or
 * deleting a contact and inserting extra addresses open their own BEGIN IMMEDIATE transaction, so
 * a caller must not already be inside one on the same connection. Saving a contact ends in
 * AddContactToGroup, which takes the group from the record's ParentId. Membership rows are written
 * with UID 0, and the reads ask for that value.
 */
#include "contacts/data/DBOfPersonal.h"

#include "contacts/data/ContactConvert.h"
#include "platform/dui/Dialogs.h"
#include "platform/dui/WinUser.h"

#include <cstdlib>

namespace ZennortContactDll {

// The order is a contract with ReadPersonalContact, which reads by index: ID is column 0, Birthday
// 7, QQ 8 and ImageURI 25. A column added or moved here must be added or moved there too.
const char* const kContactSelectColumns =
    "ID, First, Last, Email, Phone, Note, Sex, Birthday, QQ, Nickname, HomePage, Country0, State0, City0, "
    "Street0, Postcode0, Company, Department, Position, Fax, Country1, State1, City1, Street1, Postcode1, "
    "ImageURI";

namespace {

void ReadText(CppSQLite3Query& q, int column, FieldText<wchar_t>& field)
{
    field.Set(Utf8Column(q.fieldValue(column)));
}

// The optional columns written only when not empty, in insert order.
#define OPTIONAL_CONTACT_FIELDS(X)                                                                           \
    X(QQ)                                                                                                    \
    X(Nickname)                                                                                              \
    X(HomePage) X(Country0) X(State0) X(City0) X(Street0) X(Postcode0) X(Company) X(Department) X(Position)  \
        X(Fax) X(Country1) X(State1) X(City1) X(Street1) X(Postcode1)

// Null and text that does not start with a number both give 0, which the group queries take as
// "every contact".
int ToNumber(const char* id)
{
    return id ? static_cast<int>(std::strtol(id, nullptr, 10)) : 0;
}

// Blocks until the user closes the box. The pressed button is stored only if the caller passes a
// place for it.
void ShowDeleteFailure(const wchar_t* caption, const wchar_t* text, UINT type, int* answer)
{
    int a = ::MessageBoxW(nullptr, text, caption, type);
    if (answer)
        *answer = a;
}

} // namespace

// The record is cleared first, so nothing of an earlier contact survives when the caller reuses
// it. It also means that ParentId has to be set after this call, as LoadContacts does.
void ReadPersonalContact(CppSQLite3Query& q, ContactData& c)
{
    c.Clear();
    c.Kind = 1;
    c.ExtraLength = 0;
    CopyField(c.Id, q.getStringField(0));
    ReadText(q, 1, c.First);
    ReadText(q, 2, c.Last);
    ReadText(q, 3, c.Email);
    ReadText(q, 4, c.Phone);
    ReadText(q, 5, c.Note);
    c.Sex = q.getIntField(6, 0);
    ReadText(q, 7, c.Birthday);
    // Columns 0 to 7 are read by fixed index above; from here the index runs on by itself, so the
    // READ_FIELD lines must keep the order of kContactSelectColumns.
    int i = 8;
#define READ_FIELD(f) ReadText(q, i++, c.f);
    READ_FIELD(QQ)
    READ_FIELD(Nickname)
    READ_FIELD(HomePage)
    READ_FIELD(Country0) READ_FIELD(State0) READ_FIELD(City0) READ_FIELD(Street0) READ_FIELD(Postcode0)
        READ_FIELD(Company) READ_FIELD(Department) READ_FIELD(Position) READ_FIELD(Fax) READ_FIELD(Country1)
            READ_FIELD(State1) READ_FIELD(City1) READ_FIELD(Street1) READ_FIELD(Postcode1)
                READ_FIELD(ImageURI)
#undef READ_FIELD
                    c.ShowName.Set(JoinShowName(c.First.str(), c.Last.str()));
}

// Personal groups form one flat level. A null parentId asks for that level; with a parent there is
// nothing below it, so the call succeeds and leaves out unchanged. A book without groups yields
// false.
bool CDBOfPersonal::LoadBranches(const char* parentId, BranchList& out, bool, const std::wstring&)
{
    if (!Db())
        return false;
    if (parentId)
        return true;
    int rows = 0;
    bool ok = Db()->Select(
        "SELECT ID, Name FROM ABgroup", {},
        [&](CppSQLite3Query& q) {
            BranchData b;
            b.Kind = 1;
            std::string id = q.getStringField(0);
            CopyField(b.Id, id.substr(0, 29));
            CopyField(b.Name, Utf8Column(q.fieldValue(1)));
            out.push_back(b);
            return true;
        },
        &rows);
    return ok && rows > 0;
}

// Appends to out. With skip set, which the interface calls topLevel, nothing is read and the
// answer is true. Otherwise true means that at least one contact was appended, so an empty group
// yields false.
bool CDBOfPersonal::LoadContacts(const char* parentId, ContactList& out, bool skip)
{
    if (skip)
        return true;
    if (!Db())
        return false;
    int group = ToNumber(parentId);
    std::string sql = std::string("SELECT ") + kContactSelectColumns + " FROM ABPerson";
    if (group != 0)
        sql = std::string("SELECT ") + kContactSelectColumns +
              " FROM ABPerson WHERE ID IN (SELECT member_id FROM ABGroupMembers WHERE group_id = ?1 AND UID "
              "= 0)";
    // The list may already hold contacts of other groups, so success is measured by growth and not
    // by whether the list is empty.
    size_t before = out.size();
    // A contact can belong to several groups and its own row names none, so the group query stamps
    // ParentId with the group that was asked for. The query for every contact leaves it unset.
    bool ok = group == 0
                  ? Db()->SelectRecords(sql.c_str(), {}, out, ReadPersonalContact)
                  : Db()->SelectRecords(sql.c_str(), {group}, out, [&](CppSQLite3Query& q, ContactData& c) {
                        ReadPersonalContact(q, c);
                        CopyField(c.ParentId, DecimalText(group));
                    });
    return ok && out.size() > before;
}

bool CDBOfPersonal::ClearBook()
{
    return Db() && Db()->Exec("DELETE FROM ABgroup", {}) && Db()->Exec("DELETE FROM ABPerson", {}) &&
           Db()->Exec("DELETE FROM ABGroupMembers", {});
}

bool CDBOfPersonal::AddPersonalGroup(BranchData& group)
{
    if (!Db())
        return false;
    // The choice of the id and its insert are one write, so two writers
    // never pick the same id.
    CSqliteDB& db = *Db();
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return false;
    // IFNULL turns the NULL that MAX gives for an empty table into 0, so the first group gets ID
    // 1; with 4 as the largest, the next gets 5.
    long long largest = 0;
    bool ok = ScalarQuery("SELECT IFNULL(MAX(ID), 0) FROM ABgroup", {}, largest);
    if (ok) {
        CopyField(group.Id, DecimalText(largest + 1));
        ok = db.Exec("INSERT INTO ABgroup (ID, Name) VALUES (?1, ?2)", {largest + 1, group.Name});
    }
    if (ok && db.Exec("COMMIT;"))
        return true;
    // Reached when the query, the insert or the commit failed. Without the rollback the
    // transaction would stay open and the next BEGIN on this connection would fail.
    db.Exec("ROLLBACK;");
    return false;
}

// Refuses a name that some group already has. The group itself is not left out of that test, so
// renaming it to its present name returns false as well.
bool CDBOfPersonal::RenameGroup(const BranchData& group)
{
    if (!Db() || Exists("SELECT 1 FROM ABgroup WHERE Name = ?1", {group.Name}))
        return false;
    return Db()->Exec("UPDATE ABgroup SET Name = ?1 WHERE ID = ?2", {group.Name, ToNumber(group.Id)});
}

// Removes the links first and then the group; the contacts themselves stay in ABPerson. If the
// links cannot be removed the user decides: Cancel keeps the group, OK deletes it all the same.
bool CDBOfPersonal::DeletePersonalGroup(int group)
{
    if (!Db())
        return false;
    if (!Db()->Exec("DELETE FROM ABGroupMembers WHERE group_id = ?1", {group})) {
        int answer = 0;
        ShowDeleteFailure(L"提示", L"删除该目录和联系人的关联信息失败!", MB_OKCANCEL, &answer);
        if (answer == IDCANCEL)
            return false;
    }
    return Db()->Exec("DELETE FROM ABgroup WHERE ID = ?1", {group});
}

// Empties a group without deleting it or its contacts. Only links with UID 0 go, whereas
// DeletePersonalGroup removes the group's links whatever their UID.
bool CDBOfPersonal::ClearGroupMembers(int group)
{
    if (!Db())
        return false;
    if (Db()->Exec("DELETE FROM ABGroupMembers WHERE group_id = ?1 AND UID = 0", {group}))
        return true;
    ShowDeleteFailure(L"警告", L"删除该部门所有联系人信息失败!", MB_OK, nullptr);
    return false;
}

int CDBOfPersonal::AddPersonalContact(ContactData& c, int group)
{
    if (!Db())
        return kContactOther;
    CSqliteDB& db = *Db();
    // The write lock is taken before the duplicate test, so no other connection can add the same
    // address or take the same ID between the tests and the insert.
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return kContactOther;
    auto fail = [&](int code) {
        db.Exec("ROLLBACK;");
        return code;
    };
    // A contact is a duplicate when its Email equals a stored one; names and phones are not
    // compared.
    if (Exists("SELECT 1 FROM ABPerson WHERE Email = ?1", {c.Email}))
        return fail(kContactExists);
    long long count = 0, largest = 0;
    if (!ScalarQuery("SELECT COUNT(*) FROM ABPerson", {}, count))
        return fail(kContactOther);
    if (count > 0 && !ScalarQuery("SELECT IFNULL(MAX(ID), 0) FROM ABPerson", {}, largest))
        return fail(kContactOther);
    // Numbering starts at 2 in an empty table and otherwise goes on from the largest ID: with 2, 3
    // and 7 stored, the new contact gets 8.
    long long id = count == 0 ? 2 : largest + 1;
    CopyField(c.Id, DecimalText(id));
    // Rows that a deletion of an earlier run left under this number are not
    // the new contact's.
    db.Exec("DELETE FROM MailAndPhone WHERE BelongToMember = ?1", {DecimalText(id)});
    std::string columns = "ID, First, Last, Email, Phone, Note, ImageURI, Sex, Birthday";
    std::string marks = "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9";
    std::vector<const wchar_t*> optional;
    // Nine columns are fixed, so the optional ones start at parameter 10. If only QQ and Fax are
    // filled they become ?10 and ?11. The vector keeps pointers into c in the same order, so c
    // must not change before they are bound.
    int n = 10;
#define OPTIONAL_COLUMN(f)                                                                                   \
    if (c.f[0]) {                                                                                            \
        columns += ", " #f;                                                                                  \
        marks += ", ?" + DecimalText(n++);                                                                   \
        optional.push_back(c.f);                                                                             \
    }
    OPTIONAL_CONTACT_FIELDS(OPTIONAL_COLUMN)
#undef OPTIONAL_COLUMN
    std::string sql = "INSERT INTO ABPerson (" + columns + ") VALUES (" + marks + ")";
    // Values other than 0 and 1 are stored as -1.
    int sex = c.Sex == 1 ? 1 : c.Sex == 0 ? 0 : -1;
    bool inserted = false;
    try {
        CppSQLite3Statement st = db.Db().compileStatement(sql.c_str());
        st.bind(1, static_cast<long long>(id));
        // The binding order must match the column list: six texts take 2 to 7, the sex 8, the
        // birthday 9, and the optional texts follow from 10. The statement lives inside the try
        // block, so it is finalised before the COMMIT below.
        int i = 2;
        for (const wchar_t* t : {c.First, c.Last, c.Email, c.Phone, c.Note, c.ImageURI})
            st.bind(i++, ConvertWideToUtf8(t));
        st.bind(i++, sex);
        st.bind(i++, ConvertWideToUtf8(c.Birthday));
        for (const wchar_t* t : optional)
            st.bind(i++, ConvertWideToUtf8(t));
        st.execDML();
        inserted = true;
    } catch (const CppSQLite3Exception& e) {
        ReportDbError("insert contact failed", e.errorMessage());
    } catch (const std::exception& e) {
        ReportDbError("insert contact failed", e.what());
    }
    if (!inserted || !db.Exec("COMMIT;"))
        return fail(kContactOther);
    if (group != 0 && AddContactToGroup(c))
        return kContactAdded;
    if (!c.ParentId[0])
        CopyField(c.ParentId, DecimalText(group));
    return kContactOther;
}

// Links the contact to the group named in its ParentId. An empty ParentId means there is no group
// to join and counts as success. An existing link is also success, so repeated saves do not pile
// up duplicate rows.
bool CDBOfPersonal::AddContactToGroup(const ContactData& c)
{
    if (!Db())
        return false;
    if (!c.ParentId[0])
        return true;
    int group = ToNumber(c.ParentId), member = ToNumber(c.Id);
    if (Exists("SELECT 1 FROM ABGroupMembers WHERE group_id = ?1 AND member_id = ?2 AND UID = 0",
               {group, member}))
        return true;
    return Db()->Exec("INSERT INTO ABGroupMembers (UID, group_id, member_id) VALUES (0, ?1, ?2)",
                      {group, member});
}

// Writes every listed column, empty texts included, so a field the user has cleared is cleared in
// the table too. The caller must therefore pass a complete record, not just the changed fields.
// Links are only added: a contact of group 3 saved with ParentId 5 is then in both.
bool CDBOfPersonal::UpdatePersonalContact(const ContactData& c)
{
    if (!Db())
        return false;
    // The values are matched to the parameters by position, with the ID last as ?26; a new column
    // must shift that number and keep both lists in step.
    bool ok = Db()->Exec(
        "UPDATE ABPerson SET First=?1, Last=?2, Email=?3, Phone=?4, Note=?5, Sex=?6, Birthday=?7, QQ=?8, "
        "Nickname=?9, HomePage=?10, Country0=?11, State0=?12, City0=?13, Street0=?14, Postcode0=?15, "
        "Company=?16, Department=?17, Position=?18, Fax=?19, Country1=?20, State1=?21, City1=?22, "
        "Street1=?23, "
        "Postcode1=?24, ImageURI=?25 WHERE ID=?26",
        {c.First,     c.Last,     c.Email,      c.Phone,    c.Note,        c.Sex,      c.Birthday,
         c.QQ,        c.Nickname, c.HomePage,   c.Country0, c.State0,      c.City0,    c.Street0,
         c.Postcode0, c.Company,  c.Department, c.Position, c.Fax,         c.Country1, c.State1,
         c.City1,     c.Street1,  c.Postcode1,  c.ImageURI, ToNumber(c.Id)});
    return ok && AddContactToGroup(c);
}

// Links and contact go in one transaction, so a failure does not leave links to a missing contact
// or a contact stripped of its groups.
bool CDBOfPersonal::DeletePersonalContact(int contact)
{
    if (!Db())
        return false;
    CSqliteDB& db = *Db();
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return false;
    if (db.Exec("DELETE FROM ABGroupMembers WHERE member_id = ?1", {contact}) &&
        db.Exec("DELETE FROM ABPerson WHERE ID = ?1", {contact})) {
        // The extra addresses go too: a later contact may take this number.
        // (A file whose upgrade never made the table has none to delete.)
        db.Exec("DELETE FROM MailAndPhone WHERE BelongToMember = ?1", {DecimalText(contact)});
        if (db.Exec("COMMIT;"))
            return true;
    }
    db.Exec("ROLLBACK;");
    return false;
}

// Succeeds only if exactly one contact has the address and that contact is in a group. Two matches
// already prove it ambiguous, so the row callback asks to stop at the second.
bool CDBOfPersonal::LoadPersonalContactByEmail(ContactData& c)
{
    if (!Db())
        return false;
    ContactList found;
    std::string sql = std::string("SELECT ") + kContactSelectColumns + " FROM ABPerson WHERE Email = ?1";
    if (!Db()->Select(sql.c_str(), {c.Email},
                      [&](CppSQLite3Query& q) {
                          found.emplace_back();
                          ReadPersonalContact(q, found.back());
                          return found.size() < 2;
                      }) ||
        found.size() != 1)
        return false;
    // The caller's record is overwritten before the membership test, so a false result can still
    // come with c filled.
    c = found[0];
    return IsPersonalGroupMember(ToNumber(c.Id));
}

bool CDBOfPersonal::IsPersonalGroupMember(int contact)
{
    return Exists("SELECT 1 FROM ABGroupMembers WHERE member_id = ?1 AND UID = 0", {contact});
}

// Appends to out; group 0 means every contact. The result says whether out holds anything at the
// end, so entries that were there before the call count too.
bool CDBOfPersonal::GetPersonalGroupEmails(std::vector<std::wstring>& out, int group)
{
    if (!Db())
        return false;
    auto add = [&](CppSQLite3Query& q) {
        out.push_back(Utf8Column(q.fieldValue(0)).substr(0, 274));
        return true;
    };
    if (group == 0)
        Db()->Select("SELECT Email FROM ABPerson", {}, add);
    else
        Db()->Select("SELECT Email FROM ABPerson WHERE ID IN (SELECT member_id FROM ABGroupMembers WHERE "
                     "group_id = ?1 AND UID = 0)",
                     {group}, add);
    return !out.empty();
}

// Appends the extra rows of one contact and returns the size of the whole list, which includes
// what the caller had in it.
int CDBOfPersonal::GetMailsAndPhones(const std::string& id, MailAndPhoneList& out)
{
    if (!Db() || id.empty())
        return 0;
    Db()->Select("SELECT BelongToMember, Mail, Phone FROM MailAndPhone WHERE BelongToMember = ?1", {id},
                 [&](CppSQLite3Query& q) {
                     MailAndPhoneItem item;
                     item.BelongToMember = q.getStringField(0);
                     item.Mail = Utf8Column(q.fieldValue(1)).substr(0, 259);
                     item.Phone = Utf8Column(q.fieldValue(2)).substr(0, 259);
                     out.push_back(item);
                     return true;
                 });
    return static_cast<int>(out.size());
}

// Returns 0 for success and 2 for failure. The rows go in together or not at all: the first failed
// insert rolls back those before it. An empty list succeeds without opening a transaction.
int CDBOfPersonal::InsertMailAndPhoneRows(const MailAndPhoneList& items)
{
    if (!Db())
        return 2;
    if (items.empty())
        return 0;
    CSqliteDB& db = *Db();
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return 2;
    for (const MailAndPhoneItem& i : items)
        if (!db.Exec("INSERT INTO MailAndPhone (BelongToMember, Mail, Phone) VALUES (?1, ?2, ?3)",
                     {i.BelongToMember, i.Mail, i.Phone})) {
            db.Exec("ROLLBACK;");
            return 2;
        }
    if (db.Exec("COMMIT;"))
        return 0;
    db.Exec("ROLLBACK;");
    return 2;
}

bool CDBOfPersonal::ReplaceMailsAndPhones(const std::string& id, const MailAndPhoneList& items)
{
    if (!Db())
        return false;
    // The delete has to come first. In the other order it would also remove the new rows that
    // carry this id.
    Db()->Exec("DELETE FROM MailAndPhone WHERE BelongToMember = ?1", {id});
    InsertMailAndPhoneRows(items);
    return true;
}

} // namespace ZennortContactDll
