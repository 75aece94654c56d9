/*
 * Moves one contact between the named controls of a card and the personal book. Bind must come
 * first, since the methods look controls up by name through the manager it stores; CardMode 0 is
 * the new-contact card and 1 the detail card. ReadCard turns controls into a ContactData, checking
 * each text on the way, and SaveNewContact or SaveContactDetail writes the result; ShowContact
 * goes the other way. Extra e-mail and phone rows exist twice, as controls and as name lists in
 * EmailRows and PhoneRows, so both sides must change together. A RowKind table per sort lets the
 * same row code serve both.
 */
#include "contacts/view/DataOp.h"

#include "contacts/data/AddressBookServices.h"
#include "contacts/data/ContactPicture.h"
#include "contacts/data/DBOfPersonal.h"
#include "contacts/view/ContactMessageBox.h"
#include "contacts/view/ContactTexts.h"
#include "contacts/view/CustomList.h"
#include "platform/win/Files.h"

#include <cwchar>
#include <set>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

// ReadCard and ShowContact walk this list until DefFinish, which has to stay last or the loops run
// past the end. The order also decides which refused field is reported first, since ReadCard stops
// there.
const wchar_t* const g_ContactEditFieldNames[] = {
    L"HeadPic0", L"FName",    L"LName",     L"ShowName", L"EmailName0", L"TelNum0",    L"EditNote",
    L"Sex",      L"Birthday", L"QQ",        L"Nickname", L"HomePage",   L"Country0",   L"State0",
    L"City0",    L"Street0",  L"Postcode0", L"Company",  L"Department", L"Position",   L"Fax",
    L"Country1", L"State1",   L"City1",     L"Street1",  L"Postcode1",  L"DefFinish"};

const wchar_t kDefaultHead[] = L"ZennortContacts\\NewContactWnd\\head0_normal.png";

// limit is the longest accepted length: LName takes 69 units and is refused at 70 with message
// 5319. FName and TelNum0 are absent because FieldRule treats them separately. EmailNameEx is not
// a card control but the rule name under which extra e-mail rows are checked.
struct Limit
{
    const wchar_t* name;
    size_t limit;
    int message;
};
const Limit kLimits[] = {
    {L"HeadPic0", 200, 5316},  {L"LName", 69, 5319},     {L"ShowName", 99, 5320},  {L"EmailName0", 99, 5321},
    {L"EditNote", 199, 5324},  {L"Birthday", 14, 5325},  {L"QQ", 19, 5326},        {L"Nickname", 19, 5327},
    {L"HomePage", 199, 5328},  {L"Country0", 89, 5329},  {L"State0", 89, 5330},    {L"City0", 89, 5331},
    {L"Street0", 89, 5332},    {L"Postcode0", 29, 5333}, {L"Company", 89, 5334},   {L"Department", 89, 5335},
    {L"Position", 89, 5336},   {L"Fax", 29, 5337},       {L"Country1", 89, 5338},  {L"State1", 89, 5339},
    {L"City1", 89, 5340},      {L"Street1", 89, 5341},   {L"Postcode1", 29, 5342}, {L"EmailNameEx", 99, 5343},
};

// The field a card control fills; null for those handled apart.
FieldText<wchar_t>* FieldOf(ContactData& c, const std::wstring& name)
{
    // Rebuilt on each call because the pointers lead into this particular c; a returned field is
    // valid only as long as that record. HeadPic0 and Sex are not listed, so they give null.
    struct Map
    {
        const wchar_t* name;
        FieldText<wchar_t>* field;
    };
#define F(n, f) Map{n, &c.f}
    const Map maps[] = {F(L"FName", First),       F(L"LName", Last),         F(L"ShowName", ShowName),
                        F(L"EmailName0", Email),  F(L"TelNum0", Phone),      F(L"EditNote", Note),
                        F(L"Birthday", Birthday), F(L"QQ", QQ),              F(L"Nickname", Nickname),
                        F(L"HomePage", HomePage), F(L"Country0", Country0), F(L"State0", State0),
                        F(L"City0", City0),       F(L"Street0", Street0),   F(L"Postcode0", Postcode0),
                        F(L"Company", Company),   F(L"Department", Department), F(L"Position", Position),
                        F(L"Fax", Fax),           F(L"Country1", Country1), F(L"State1", State1),
                        F(L"City1", City1),       F(L"Street1", Street1),   F(L"Postcode1", Postcode1)};
#undef F
    for (const Map& m : maps)
        if (name == m.name)
            return m.field;
    return nullptr;
}

} // namespace

// What differs between e-mail rows and phone rows. The three formats take the same row number, so
// one number names the edit, the delete button and the row. The first* names belong to the fixed
// row numbered 0, which is never removed, and rows is a pointer to member that selects EmailRows
// or PhoneRows on the CDataOp at hand.
struct CDataOp::RowKind
{
    const wchar_t* editFormat;
    const wchar_t* buttonFormat;
    const wchar_t* rowFormat;
    int base;
    const wchar_t* firstDelete;
    const wchar_t* firstEdit;
    const wchar_t* firstRow;
    const wchar_t* addButton;
    int labelText;
    std::map<std::wstring, std::vector<std::wstring>> CDataOp::*rows;
};

namespace {

// Each function returns the address of one static table, so comparing pointers is enough to tell
// the two kinds apart, as SaveNewContact does.
const CDataOp::RowKind* EmailKind();
const CDataOp::RowKind* PhoneKind();

} // namespace

// Kinds other than 0 and 2 are left untouched and count as success. Otherwise the record is
// changed in place before the book is asked: Kind becomes 1 and First takes the whole ShowName.
// Any answer but kContactExists gives false.
bool EnsurePersonalContact(CDBOfPersonal& book, ContactData& contact)
{
    if (contact.Kind != 0 && contact.Kind != 2)
        return true;
    contact.Kind = 1;
    CopyField(contact.First, contact.ShowName);
    // Copied out because the load below refills contact, and the caller's group must be put back
    // afterwards.
    const std::string group = contact.ParentId;
    if (book.AddPersonalContact(contact, std::atoi(contact.ParentId)) != kContactExists)
        return false;
    book.LoadPersonalContactByEmail(contact);
    CopyField(contact.ParentId, group);
    CopyField(contact.SecondGroupId, group);
    return true;
}

// The order is relied on elsewhere: ShowMoreInfo and ShowContact select index 0 for text 5121 and
// index 1 for 5122, while ReadCard recognises the choice by comparing the same two texts.
void FillSexCombo(CComboUI* combo)
{
    if (!combo)
        return;
    combo->RemoveAll();
    for (int id : {5121, 5122}) {
        auto* item = new CListLabelElementUI;
        item->SetText(Txt(id).c_str());
        combo->Add(item);
    }
    combo->SelectItem(0);
}

size_t Utf16Length(const std::wstring& text)
{
    // With a 16-bit wchar_t a character beyond the basic plane is already two elements, each
    // counted once. With a 32-bit one it is a single element and counts 2, so the total is the
    // same either way.
    size_t n = 0;
    for (wchar_t c : text)
        n += static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1;
    return n;
}

// FName is the one field that may not be empty: 0 units give 5317, 29 pass and 30 give 5318. A
// name with no rule is accepted.
int CDataOp::FieldRule(const std::wstring& name, const std::wstring& text)
{
    const size_t n = Utf16Length(text);
    if (name == L"FName") {
        if (n == 0)
            return 5317;
        return n >= 30 ? 5318 : 0;
    }
    if (name == L"TelNum0") {
        // Characters are judged before length, so a long number containing a letter reports 5322,
        // not 5323. "030-123" passes, "+49" is refused for its plus sign, and an empty number
        // passes both tests.
        for (wchar_t ch : text)
            if (!(ch >= L'0' && ch <= L'9') && ch != L'_' && ch != L'-')
                return 5322;
        return n >= 20 ? 5323 : 0;
    }
    for (const Limit& l : kLimits)
        if (name == l.name)
            return n > l.limit ? l.message : 0;
    return 0;
}

int CDataOp::CheckField(const std::wstring& name, const std::wstring& text)
{
    const int message = FieldRule(name, text);
    if (!message)
        return 0;
    ShowMessageBox(Txt(5301).c_str(), Window(), Txt(message).c_str(), 0);
    return 1;
}

// Null before Bind as well as for an unknown name, which is why callers test the result. A control
// that was found therefore also proves that m_pManager is set.
CControlUI* CDataOp::Find(const wchar_t* name) const
{
    return m_pManager ? m_pManager->FindControl(name) : nullptr;
}

HWND CDataOp::Window() const
{
    return m_pManager ? m_pManager->GetPaintWindow() : nullptr;
}

// A null manager keeps the earlier binding. A mode other than 0 or 1 changes the manager but keeps
// CardMode, and the card container is then looked up by that kept mode.
void CDataOp::Bind(int mode, CPaintManagerUI* manager)
{
    if (!manager)
        return;
    m_pManager = manager;
    if (mode == 0 || mode == 1)
        CardMode = mode;
    m_pCard = dynamic_cast<CContainerUI*>(Find(CardMode == 1 ? L"Contact_Detail" : L"ContactWnd"));
}

void CDataOp::AddEmailRow(const std::wstring& text)
{
    AddRow(*EmailKind(), text);
}

void CDataOp::AddPhoneRow(const std::wstring& text)
{
    AddRow(*PhoneKind(), text);
}

void CDataOp::RemoveEmailRow(TNotifyUI& click)
{
    RemoveRow(*EmailKind(), click);
}

void CDataOp::RemovePhoneRow(TNotifyUI& click)
{
    RemoveRow(*PhoneKind(), click);
}

// Builds label, edit and delete button inside a new horizontal row and puts it just before the add
// button. The names are recorded last, so the map holds no row that failed to get into the card.
// The text is applied on the detail card only; on a new card the row starts empty.
void CDataOp::AddRow(const RowKind& kind, const std::wstring& text)
{
    auto& rows = this->*kind.rows;
    int number = kind.base;
    for (const auto& [key, names] : rows) {
        // The format's length less the two characters of %d is the length of the fixed prefix: for
        // DelEmail%d that is 8, so DelEmail1000 yields 1000. Taking the highest number plus one
        // avoids a clash after removals: with 1000 and 1002 left, the next is 1003.
        const int n = std::wcstol(key.c_str() + std::wcslen(kind.buttonFormat) - 2, nullptr, 10);
        number = std::max(number, n + 1);
    }
    const bool detail = CardMode == 1;
    if (CControlUI* del = Find(kind.firstDelete))
        del->SetVisible(true);
    // The fixed row grows by exactly the width of its delete button, now visible: 332 + 28 = 360
    // on the detail card and 425 + 35 = 460 on the new one. RemoveRow and ClearExtraRows undo
    // this.
    if (CControlUI* first = Find(kind.firstRow))
        first->SetFixedWidth(detail ? 360 : 460);
    auto name = [&](const wchar_t* format) {
        wchar_t buffer[50];
        std::swprintf(buffer, 50, format, number);
        return std::wstring(buffer);
    };
    auto* label = new CLabelUI;
    label->SetText(Txt(kind.labelText).c_str());
    label->SetAttribute(L"align", L"right");
    label->SetAttribute(L"bordercolor", L"#FFE6E6E6");
    label->SetFixedWidth(detail ? 50 : 60);
    label->SetFixedHeight(detail ? 28 : 35);
    auto* edit = new CEditUI;
    edit->SetName(name(kind.editFormat).c_str());
    edit->SetFixedHeight(detail ? 28 : 35);
    // The widths must fit the row: 60 + 365 + 35 = 460 on the new card, and 20 of inset + 50 + 260
    // + 28 = 358 within 360 on the detail card.
    edit->SetFixedWidth(detail ? 260 : 365);
    if (detail)
        edit->SetText(text.c_str());
    edit->SetAttribute(L"bordercolor", L"#FFE6E6E6");
    edit->SetAttribute(L"focusbordercolor", L"#FF0078D7");
    edit->SetAttribute(L"bordersize", L"1");
    auto* del = new CButtonUI;
    del->SetName(name(kind.buttonFormat).c_str());
    del->SetFixedHeight(detail ? 28 : 35);
    del->SetFixedWidth(detail ? 28 : 35);
    del->SetNormalImage(L"ZennortContacts\\NewContactWnd\\Del0.png");
    del->SetHotImage(L"ZennortContacts\\NewContactWnd\\Del1.png");
    del->SetPushedImage(L"ZennortContacts\\NewContactWnd\\Del2.png");
    auto* row = new CHorizontalLayoutUI;
    row->SetName(name(kind.rowFormat).c_str());
    row->SetFixedHeight(detail ? 28 : 38);
    row->SetFixedWidth(detail ? 360 : 460);
    if (detail)
        row->SetAttribute(L"inset", L"20,0,0,0");
    row->Add(label);
    row->Add(edit);
    row->Add(del);
    CControlUI* add = Find(kind.addButton);
    // Without an add button the row goes to the end of the card container.
    CContainerUI* into = add ? dynamic_cast<CContainerUI*>(add->GetParent()) : m_pCard;
    if (!into) {
        // The row already owns the label, edit and button, so deleting it frees them too.
        delete row;
        return;
    }
    const int at = add ? into->GetItemIndex(add) : into->GetCount();
    if (!into->AddAt(row, at)) {
        delete row;
        return;
    }
    // Keyed by the delete button's name, which is what RemoveRow gets from a click. The order of
    // the names is fixed: 0 edit, 1 button, 2 row.
    rows[name(kind.buttonFormat)] = {name(kind.editFormat), name(kind.buttonFormat), name(kind.rowFormat)};
}

// An extra row's own button removes that row. The fixed row cannot go, so its button pulls the
// first extra row up: with a in EmailName0, b in row 1000 and c in row 1001, DelEmail0 puts b into
// EmailName0 and drops row 1000. A click from any other control does nothing.
void CDataOp::RemoveRow(const RowKind& kind, TNotifyUI& click)
{
    auto& rows = this->*kind.rows;
    const std::wstring sender = click.pSender ? click.pSender->GetName().GetData() : L"";
    auto narrow = [&] {
        if (CControlUI* del = Find(kind.firstDelete))
            del->SetVisible(false);
        if (CControlUI* first = Find(kind.firstRow))
            first->SetFixedWidth(CardMode == 1 ? 332 : 425);
    };
    auto drop = [&](std::map<std::wstring, std::vector<std::wstring>>::iterator it) {
        // Hidden now and removed from the queue: the pressed button may be in it.
        if (CControlUI* row = Find(it->second[2].c_str())) {
            row->SetVisible(false);
            // Passing true detaches the row without destroying it, so the cleanup list must take
            // it over or it would leak.
            if (auto* parent = dynamic_cast<CContainerUI*>(row->GetParent()))
                parent->Remove(row, true), m_pManager->AddDelayedCleanup(row);
        }
        rows.erase(it);
    };
    auto it = rows.find(sender);
    if (it != rows.end()) {
        // Tested before the drop, while the row still counts: size 1 means that none will remain
        // and the fixed row loses its button.
        if (rows.size() == 1)
            narrow();
        drop(it);
        return;
    }
    if (sender != kind.firstDelete || rows.empty())
        return;
    // The map sorts by name, and with four-digit numbers this is also the order of creation, so
    // begin is the oldest row.
    it = rows.begin();
    if (CControlUI* edit = Find(it->second[0].c_str()))
        if (CControlUI* first = Find(kind.firstEdit))
            first->SetText(edit->GetText());
    drop(it);
    if (rows.empty())
        narrow();
}

// Brings both kinds back to the fixed row alone. The controls go first because the maps hold the
// names needed to find them.
void CDataOp::ClearExtraRows()
{
    for (const RowKind* kind : {EmailKind(), PhoneKind()}) {
        auto& rows = this->*kind->rows;
        for (auto& [key, names] : rows)
            if (CControlUI* row = Find(names[2].c_str()))
                if (auto* parent = dynamic_cast<CContainerUI*>(row->GetParent()))
                    parent->Remove(row);
        rows.clear();
        if (CControlUI* del = Find(kind->firstDelete))
            del->SetVisible(false);
        if (CControlUI* first = Find(kind->firstRow))
            first->SetFixedWidth(CardMode == 1 ? 332 : 425);
    }
}

// Walks the numbers 0 to 14 under the prefix for the current card and skips those it lacks. The
// Sex choice is set once, at number 1, and only when showing; a sex other than 0 selects the first
// entry.
void CDataOp::ShowMoreInfo(bool show, int sex)
{
    for (int i = 0; i <= 14; ++i) {
        const std::wstring name = (CardMode == 0 ? L"MoreInfo" : L"Detail") + std::to_wstring(i);
        CControlUI* c = Find(name.c_str());
        if (!c)
            continue;
        c->SetVisible(show);
        if (show && i == 1)
            if (auto* combo = dynamic_cast<CComboUI*>(Find(L"Sex")))
                combo->SelectItem(sex == 0 ? 1 : 0);
    }
}

// Fills c field by field and stops at the first refusal, so c may be half filled when this returns
// false; callers pass a scratch record. Controls missing from the card are skipped and leave their
// field as it was.
bool CDataOp::ReadCard(ContactData& c, bool detail)
{
    for (const wchar_t* const* n = g_ContactEditFieldNames; std::wcscmp(*n, L"DefFinish") != 0; ++n) {
        const std::wstring name = *n;
        CControlUI* control = Find(*n);
        if (!control)
            continue;
        if (name == L"HeadPic0") {
            // On the detail card the picture counts only if a new one was chosen: an empty
            // NewPicturePath leaves the stored ImageURI alone. The new card reads the path from
            // the control, where the default head is not stored.
            const std::wstring image = detail ? NewPicturePath : std::wstring(control->GetBkImage() ? control->GetBkImage() : L"");
            if (CheckField(name, image))
                return false;
            if (!image.empty() && image != kDefaultHead)
                c.ImageURI.Set(image.substr(0, 258));
            continue;
        }
        const std::wstring text = control->GetText().GetData();
        if (CheckField(name, text))
            return false;
        if (name == L"Sex") {
            // A text that matches neither entry, such as an empty one, becomes -1.
            c.Sex = text == Txt(5121) ? 1 : text == Txt(5122) ? 0 : -1;
            continue;
        }
        if (FieldText<wchar_t>* field = FieldOf(c, name))
            if (!text.empty() || detail)
                field->Set(text);
    }
    // Whatever was read from the ShowName control is replaced here by the joined first and last
    // name, cut to 100 characters.
    c.ShowName.Set(JoinShowName(c.First.str(), c.Last.str()).substr(0, 100));
    return true;
}

// Checks run first and the book is touched last, so a return of -1 has added no contact. The
// picture, the fixed fields and the extra rows are all checked before the insert.
int CDataOp::SaveNewContact()
{
    ContactData c;
    c.Clear();
    c.ExtraLength = 0;
    if (!ReadCard(c, false))
        return -1;
    if (!c.ShowName[0]) {
        ShowMessageBox(Txt(5301).c_str(), Window(), Txt(5345).c_str(), 0);
        return -1;
    }
    if (!c.Email[0]) {
        ShowMessageBox(Txt(5301).c_str(), Window(), Txt(5346).c_str(), 0);
        return -1;
    }
    // The extra rows are checked before anything is written.
    for (const RowKind* kind : {EmailKind(), PhoneKind()})
        for (const auto& [key, names] : this->*kind->rows)
            if (CControlUI* edit = Find(names[0].c_str()))
                if (CheckField(kind == EmailKind() ? L"EmailNameEx" : L"TelNum0", edit->GetText().GetData()))
                    return -1;
    CopyField(c.PersonUid, "-1");
    const std::string group = GroupNode ? GroupNode->IdText : std::string();
    CopyField(c.ParentId, group);
    CopyField(c.SecondGroupId, group);
    CDBOfPersonal* book = PersonalBook();
    if (!book)
        return -2;
    // With no group chosen the text is empty, atoi gives 0, and the contact is added under group
    // 1.
    const int added = book->AddPersonalContact(c, std::max(1, std::atoi(group.c_str())));
    if (added == kContactExists) {
        ShowMessageBox(Txt(5301).c_str(), Window(), Txt(5347).c_str(), 0);
        return -1;
    }
    // Without a group the book answers "other" although the contact was stored.
    ContactData stored = c;
    // For a contact without a group, finding it by e-mail counts as proof that it was stored, and
    // its Id is taken from there because the extra rows are saved under it.
    if (added != kContactAdded && !(group.empty() && book->LoadPersonalContactByEmail(stored)))
        return -2;
    if (added != kContactAdded)
        CopyField(c.Id, stored.Id);
    // The contact itself is stored by now, so a failure here is reported but the result stays 0.
    if (SaveExtraMailsAndPhones(c.Id) == -1)
        ShowMessageBox(Txt(5301).c_str(), Window(), Txt(5348).c_str(), 0);
    return 0;
}

// Reads the extra rows from the controls and packs them into mail and phone pairs. It uses
// FieldRule rather than CheckField, so a refusal returns -1 without a message, and before any
// write since both loops precede it.
int CDataOp::SaveExtraMailsAndPhones(const std::string& id)
{
    // The early exit is for the new card alone: on the detail card an empty list must still reach
    // the replace call, as the user may have removed the last extra row.
    if (CardMode == 0 && EmailRows.empty() && PhoneRows.empty())
        return 0;
    // Seeded with the two fixed fields, so an extra row that repeats them, or repeats an earlier
    // row, is not written again.
    std::set<std::wstring> mails, phones;
    if (CControlUI* e = Find(L"EmailName0"))
        if (!e->GetText().IsEmpty())
            mails.insert(e->GetText().GetData());
    if (CControlUI* t = Find(L"TelNum0"))
        if (!t->GetText().IsEmpty())
            phones.insert(t->GetText().GetData());
    MailAndPhoneList pairs;
    for (const auto& [key, names] : EmailRows) {
        CControlUI* edit = Find(names[0].c_str());
        const std::wstring text = edit ? edit->GetText().GetData() : L"";
        if (FieldRule(L"EmailNameEx", text))
            return -1;
        if (mails.insert(text).second)
            pairs.push_back({id, text, L""});
    }
    for (const auto& [key, names] : PhoneRows) {
        CControlUI* edit = Find(names[0].c_str());
        const std::wstring text = edit ? edit->GetText().GetData() : L"";
        if (FieldRule(L"TelNum0", text))
            return -1;
        if (!phones.insert(text).second)
            continue;
        // A phone goes into the first pair that has none, otherwise into a new pair. Mails a, b
        // and phones 1, 2, 3 become (a, 1), (b, 2) and (empty, 3). A pair is thus only storage;
        // its two halves need not belong together.
        bool placed = false;
        for (MailAndPhoneItem& p : pairs)
            if (p.Phone.empty()) {
                p.Phone = text;
                placed = true;
                break;
            }
        if (!placed)
            pairs.push_back({id, L"", text});
    }
    // A new contact has its pairs inserted, while an existing one has its list replaced.
    if (CardMode == 0) {
        if (CDBOfPersonal* book = PersonalBook())
            book->InsertMailAndPhoneRows(pairs);
    } else {
        ReplaceContactMailsAndPhones(pairs, id);
    }
    return 0;
}

// Fills the fixed fields, then rebuilds the extra rows from the stored pairs. A null contact
// leaves the card unchanged.
void CDataOp::ShowContact(const std::shared_ptr<ContactData>& contact)
{
    if (!contact)
        return;
    ContactData& c = *contact;
    for (const wchar_t* const* n = g_ContactEditFieldNames; std::wcscmp(*n, L"DefFinish") != 0; ++n) {
        const std::wstring name = *n;
        CControlUI* control = Find(*n);
        if (!control)
            break;
        if (name == L"HeadPic0") {
            control->SetEnabled(true);
            control->SetBkImage(c.ImageURI[0] ? c.ImageURI : kDefaultHead);
        } else if (name == L"Sex") {
            // Sex may be a combo box or a plain text control depending on the card. Unknown, -1,
            // is shown like 1.
            if (auto* combo = dynamic_cast<CComboUI*>(control))
                combo->SelectItem(c.Sex != 0 ? 0 : 1);
            else
                control->SetText(Txt(c.Sex != 0 ? 5121 : 5122).c_str());
        } else {
            if (FieldText<wchar_t>* field = FieldOf(c, name))
                control->SetText(field->c_str());
        }
    }
    // Must precede the adding, or rows of the contact shown before would remain and be saved under
    // this one.
    ClearExtraRows();
    MailAndPhoneList extra;
    if (GetContactMailsAndPhones(c.Id, extra) != 0)
        for (const MailAndPhoneItem& p : extra) {
            if (!p.Mail.empty())
                AddEmailRow(p.Mail);
            if (!p.Phone.empty())
                AddPhoneRow(p.Phone);
        }
}

// Works on a copy and assigns it to the shared record after the book has accepted it, so other
// holders of contact never see a refused edit.
int CDataOp::SaveContactDetail(const std::shared_ptr<ContactData>& contact)
{
    if (!contact)
        return -2;
    // A refused field writes nothing: the card keeps what was typed.
    ContactData edited = *contact;
    if (!ReadCard(edited, true))
        return -1;
    for (const auto& [key, names] : EmailRows)
        if (CControlUI* edit = Find(names[0].c_str()))
            if (CheckField(L"EmailNameEx", edit->GetText().GetData()))
                return -1;
    for (const auto& [key, names] : PhoneRows)
        if (CControlUI* edit = Find(names[0].c_str()))
            if (CheckField(L"TelNum0", edit->GetText().GetData()))
                return -1;
    // Kept from before the assignment, because the list cells further down are still named after
    // the old values.
    const std::wstring oldShow = contact->ShowName, oldEmail = contact->Email;
    CDBOfPersonal* book = PersonalBook();
    if (!book || !book->UpdatePersonalContact(edited)) {
        // A failed write puts the old picture back on the card and deletes the newly chosen file,
        // which no record refers to.
        if (CControlUI* head = Find(L"HeadPic0"))
            head->SetBkImage(OldPicturePath.c_str());
        if (!NewPicturePath.empty()) {
            ::DeleteFileW(NewPicturePath.c_str());
            NewPicturePath.clear();
        }
        ShowMessageBox(Txt(5301).c_str(), Window(), Txt(5349).c_str(), 0);
        return -2;
    }
    *contact = edited;
    SaveExtraMailsAndPhones(contact->Id);
    // The old picture file is deleted only when a new one replaced it, it is not the default head,
    // and its path starts with the picture folder; a file the user keeps elsewhere is left alone.
    if (!NewPicturePath.empty() && !OldPicturePath.empty() && OldPicturePath != kDefaultHead &&
        OldPicturePath.compare(0, GetPictureFolder().size(), GetPictureFolder()) == 0)
        ::DeleteFileW(OldPicturePath.c_str());
    OldPicturePath.clear();
    NewPicturePath.clear();
    auto* list = dynamic_cast<CCustomListUI*>(Find(L"Contact_List"));
    if (list && ListIndex >= 0) {
        const std::wstring index = std::to_wstring(ListIndex);
        // Cells are named by their text plus the row index: "Ann" in row 3 is "Ann3". Once the
        // text changes the name must follow, or the next save would look for a cell that no longer
        // exists under that name.
        if (oldShow != contact->ShowName)
            if (CControlUI* cell = m_pManager->FindSubControlByName(list, (oldShow + index).c_str())) {
                cell->SetText(contact->ShowName);
                cell->SetName((std::wstring(contact->ShowName) + index).c_str());
            }
        if (oldEmail != contact->Email)
            if (CControlUI* cell = m_pManager->FindSubControlByName(list, (oldEmail + index).c_str())) {
                cell->SetText(contact->Email);
                cell->SetName((std::wstring(contact->Email) + index).c_str());
            }
        list->NeedUpdate();
    }
    return 0;
}

namespace {

const CDataOp::RowKind* EmailKind()
{
    // Extra rows count from 1000, well away from the fixed row's 0, so the first one is
    // EmailName1000, DelEmail1000 and AddEmail1000. The values are positional and must follow the
    // member order of RowKind.
    static const CDataOp::RowKind kind{L"EmailName%d", L"DelEmail%d", L"AddEmail%d", 1000, L"DelEmail0",
                                       L"EmailName0", L"AddEmail0", L"AddEmail", 5204, &CDataOp::EmailRows};
    return &kind;
}

const CDataOp::RowKind* PhoneKind()
{
    static const CDataOp::RowKind kind{L"TelNum%d", L"DelTel%d", L"AddTel%d", 2000, L"DelTel0",
                                       L"TelNum0", L"AddTel0", L"AddTel", 5205, &CDataOp::PhoneRows};
    return &kind;
}

} // namespace

} // namespace ZennortContactDll
