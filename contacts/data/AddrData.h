// Fixed-width address-book records: every text lives inside the record, so
// records copy, sit in vectors and cross the library boundary owning nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace ZennortContactDll {

// Decimal text of a number (kept out of the standard library's template
// instances, which a deliverable must not export).
inline std::string DecimalText(long long value)
{
    char text[24];
    snprintf(text, sizeof(text), "%lld", value);
    return text;
}

// Copies text into a field of N characters, cut at N-1, always terminated.
template <size_t N> void CopyField(char (&field)[N], const char* text)
{
    size_t n = text ? strnlen(text, N - 1) : 0;
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = 0;
}
template <size_t N> void CopyField(char (&field)[N], const std::string& text)
{
    CopyField(field, text.c_str());
}
template <size_t N> void CopyField(wchar_t (&field)[N], const wchar_t* text)
{
    size_t n = text ? wcsnlen(text, N - 1) : 0;
    wmemmove(field, text ? text : L"", n);
    field[n] = 0;
}
template <size_t N> void CopyField(wchar_t (&field)[N], const std::wstring& text)
{
    CopyField(field, text.c_str());
}

struct _AddrData
{
    virtual ~_AddrData() = default;
    virtual bool IsContact() const { return false; }

    int32_t Kind = -1;
};

struct BranchData : _AddrData
{
    BranchData() = default;
    BranchData(const BranchData& other) { *this = other; }
    BranchData& operator=(const BranchData& other);

    char Id[100] = {};
    char ParentId[100] = {};
    wchar_t Name[200] = {};
    wchar_t AccountEmail[30] = {};
    char PersonUid[100] = {};
};

struct ContactData : _AddrData
{
    ContactData() { Clear(); }
    ContactData(const ContactData& other) { *this = other; }
    ContactData& operator=(const ContactData& other);
    bool IsContact() const override { return true; }
    void Clear();

    char Id[100];
    char SecondGroupId[100];
    char ParentId[100];
    int32_t ExtraLength;
    wchar_t ImageURI[260];
    wchar_t First[100];
    wchar_t Last[100];
    wchar_t ShowName[200];
    wchar_t AccountEmail[30];
    char PersonUid[100];
    wchar_t Email[260];
    wchar_t Phone[30];
    wchar_t Note[500];
    int32_t Sex;
    wchar_t Birthday[20];
    wchar_t QQ[50];
    wchar_t Nickname[100];
    wchar_t HomePage[260];
    wchar_t Country0[100];
    wchar_t State0[100];
    wchar_t City0[100];
    wchar_t Street0[100];
    wchar_t Postcode0[50];
    wchar_t Company[100];
    wchar_t Department[100];
    wchar_t Position[100];
    wchar_t Fax[50];
    wchar_t Country1[100];
    wchar_t State1[100];
    wchar_t City1[100];
    wchar_t Street1[100];
    wchar_t Postcode1[50];
    wchar_t Reserved[100];
};

struct MailAndPhoneItem
{
    std::string BelongToMember;
    std::wstring Mail;
    std::wstring Phone;
};

// Reference-counted pointer to one heap record; the last release deletes it.
class SharedAddrData
{
public:
    SharedAddrData() = default;
    explicit SharedAddrData(_AddrData* data) : m_data(data), m_count(data ? new int32_t(1) : nullptr) {}
    SharedAddrData(const SharedAddrData& other) : m_data(other.m_data), m_count(other.m_count)
    {
        if (m_count)
            ++*m_count;
    }
    SharedAddrData& operator=(const SharedAddrData& other)
    {
        if (this != &other) {
            SharedAddrData copy(other);
            std::swap(m_data, copy.m_data);
            std::swap(m_count, copy.m_count);
        }
        return *this;
    }
    ~SharedAddrData() { Release(); }
    _AddrData* Get() const { return m_data; }
    int32_t Count() const { return m_count ? *m_count : 0; }

private:
    void Release()
    {
        if (m_count && --*m_count == 0) {
            delete m_count;
            delete m_data;
        }
        m_count = nullptr;
        m_data = nullptr;
    }
    _AddrData* m_data = nullptr;
    int32_t* m_count = nullptr;
};

using BranchList = std::vector<BranchData>;
using ContactList = std::vector<ContactData>;
using MailAndPhoneList = std::vector<MailAndPhoneItem>;

} // namespace ZennortContactDll
