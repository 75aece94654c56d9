// The contact card: the named controls of one contact, its extra e-mail and
// phone rows, the field checks and the saves into the personal book.
#pragma once

#include "contacts/data/AddrData.h"
#include "contacts/view/ContactNode.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZennortContactDll {

class CCustomListUI;

class CDBOfPersonal;

// A frequent or directory record becomes a personal contact (or the one
// with its address); false when it was newly added, which also placed it in
// its ParentId group.
bool EnsurePersonalContact(CDBOfPersonal& book, ContactData& contact);

// The gender list: "Male" then "Female", the first chosen.
void FillSexCombo(DuiLib::CComboUI* combo);

// Lengths in UTF-16 code units, as the fields' limits count them.
size_t Utf16Length(const std::wstring& text);

class CDataOp
{
public:
    virtual ~CDataOp() = default;

    void Bind(int mode, DuiLib::CPaintManagerUI* manager);
    void SetGroupNode(Node* node) { GroupNode = node; }
    void AddEmailRow(const std::wstring& text);
    void AddPhoneRow(const std::wstring& text);
    void RemoveEmailRow(DuiLib::TNotifyUI& click);
    void RemovePhoneRow(DuiLib::TNotifyUI& click);
    void ShowMoreInfo(bool show, int sex);
    // 1 refused (its message shown), 0 accepted.
    int CheckField(const std::wstring& name, const std::wstring& text);
    // The message id a text gets, 0 when accepted; no message shown.
    static int FieldRule(const std::wstring& name, const std::wstring& text);
    // 0 saved, -1 refused, -2 no book or the write failed.
    int SaveNewContact();
    int SaveExtraMailsAndPhones(const std::string& id);
    void ShowContact(const std::shared_ptr<ContactData>& contact);
    // 0 saved; -1 a field was refused (nothing written, the card kept);
    // -2 the write failed (the stored values are back in the row).
    int SaveContactDetail(const std::shared_ptr<ContactData>& contact);

    std::map<std::wstring, std::vector<std::wstring>> EmailRows, PhoneRows;
    std::wstring OldPicturePath, NewPicturePath;
    int ListIndex = -1;
    int CardMode = -1;
    Node* GroupNode = nullptr;

    struct RowKind;

private:
    void AddRow(const RowKind& kind, const std::wstring& text);
    void RemoveRow(const RowKind& kind, DuiLib::TNotifyUI& click);
    void ClearExtraRows();
    // Reads the card into c; false at the first refused field.
    bool ReadCard(ContactData& c, bool detail);
    DuiLib::CControlUI* Find(const wchar_t* name) const;
    HWND Window() const;

    DuiLib::CPaintManagerUI* m_pManager = nullptr;
    DuiLib::CContainerUI* m_pCard = nullptr;
};

} // namespace ZennortContactDll
