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

// Each text field named once, for Clear and the copy.
#define CONTACT_TEXT_FIELDS(X)                                                                               \
    X(Id)                                                                                                    \
    X(SecondGroupId) X(ParentId) X(ImageURI) X(First) X(Last) X(ShowName) X(AccountEmail) X(PersonUid)       \
        X(Email) X(Phone) X(Note) X(Birthday) X(QQ) X(Nickname) X(HomePage) X(Country0) X(State0) X(City0)   \
            X(Street0) X(Postcode0) X(Company) X(Department) X(Position) X(Fax) X(Country1) X(State1)        \
                X(City1) X(Street1) X(Postcode1) X(Reserved)

void ContactData::Clear()
{
#define CLEAR_FIELD(f) f[0] = 0;
    CONTACT_TEXT_FIELDS(CLEAR_FIELD)
#undef CLEAR_FIELD
    Kind = -1;
    Sex = -1;
    ExtraLength = 0;
}

ContactData& ContactData::operator=(const ContactData& o)
{
#define COPY_FIELD(f) CopyField(f, o.f);
    CONTACT_TEXT_FIELDS(COPY_FIELD)
#undef COPY_FIELD
    Kind = o.Kind;
    Sex = o.Sex;
    ExtraLength = o.ExtraLength;
    return *this;
}

} // namespace ZennortContactDll
