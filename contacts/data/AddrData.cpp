/*
 * Copies and clears address-book records and builds the name a contact is shown by.
 */
#include "contacts/data/AddrData.h"

namespace ZennortContactDll {

BranchData& BranchData::operator=(const BranchData& o)
{
    Kind = o.Kind;
    CopyField(Id, o.Id);
    CopyField(ParentId, o.ParentId);
    CopyField(Name, o.Name);
    CopyField(AccountEmail, o.AccountEmail);
    CopyField(PersonUid, o.PersonUid);
    return *this;
}

// Each text field named once, for Clear.
#define CONTACT_TEXT_FIELDS(X)                                                                               \
    X(Id)                                                                                                    \
    X(SecondGroupId) X(ParentId) X(ImageURI) X(First) X(Last) X(ShowName) X(AccountEmail) X(PersonUid)       \
        X(Email) X(Phone) X(Note) X(Birthday) X(QQ) X(Nickname) X(HomePage) X(Country0) X(State0) X(City0)   \
            X(Street0) X(Postcode0) X(Company) X(Department) X(Position) X(Fax) X(Country1) X(State1)        \
                X(City1) X(Street1) X(Postcode1) X(Reserved)

// Numbers return to their declared defaults, and each text field keeps its width for the next
// fill. A text field added to the record must also join the macro list, or Clear leaves its old
// text.
void ContactData::Clear()
{
#define CLEAR_FIELD(f) f.clear();
    CONTACT_TEXT_FIELDS(CLEAR_FIELD)
#undef CLEAR_FIELD
    Kind = -1;
    Sex = -1;
    ExtraLength = 0;
}

namespace {
bool IsHan(wchar_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}
} // namespace

std::wstring JoinShowName(const std::wstring& first, const std::wstring& last)
{
    // Only the two characters that meet at the join decide, so "Anna" and "王" still get a blank.
    // The empty tests come first because back() and front() need a character.
    if (first.empty() || last.empty() || (IsHan(first.back()) && IsHan(last.front())))
        return first + last;
    return first + L" " + last;
}

} // namespace ZennortContactDll
