// Address-book records with bounded text fields: a text longer than its
// field is cut at the field's width minus one, wherever it comes from.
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

// A text field that holds at most its width minus one characters and only
// its text. A contact has thirty of them and fills a few; as arrays they
// made each record 13 KB, and a list of thousands spent its time faulting
// that memory in.
template <class Ch> class FieldText
{
public:
    explicit FieldText(size_t width) : m_width(width) {}

    operator const Ch*() const { return m_text.c_str(); }
    operator const std::basic_string<Ch>&() const { return m_text; }
    const Ch* c_str() const { return m_text.c_str(); }
    const std::basic_string<Ch>& str() const { return m_text; }
    size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    size_t Width() const { return m_width; }
    void clear() { m_text.clear(); }
    // Cut at the width minus one, as a copy into the fixed field was.
    void Set(const Ch* text)
    {
        if (!text) {
            m_text.clear();
            return;
        }
        size_t n = 0;
        while (n + 1 < m_width && text[n])
            ++n;
        m_text.assign(text, n);
    }
    void Set(const std::basic_string<Ch>& text) { m_text.assign(text, 0, m_width ? m_width - 1 : 0); }
    // A text made for the field (a converted column) is taken, not copied.
    void Set(std::basic_string<Ch>&& text)
    {
        const size_t limit = m_width ? m_width - 1 : 0;
        if (text.size() > limit)
            text.resize(limit);
        m_text = std::move(text);
    }

    // Compare texts, never addresses.
    friend bool operator==(const FieldText& a, const FieldText& b) { return a.m_text == b.m_text; }
    friend bool operator==(const FieldText& a, const std::basic_string<Ch>& b) { return a.m_text == b; }
    friend bool operator==(const FieldText& a, const Ch* b) { return b && a.m_text == b; }

private:
    std::basic_string<Ch> m_text;
    size_t m_width;
};

template <class Ch> void CopyField(FieldText<Ch>& field, const Ch* text)
{
    field.Set(text);
}
template <class Ch> void CopyField(FieldText<Ch>& field, const std::basic_string<Ch>& text)
{
    field.Set(text);
}
template <class Ch> void CopyField(FieldText<Ch>& field, std::basic_string<Ch>&& text)
{
    field.Set(std::move(text));
}
inline void CopyField(FieldText<char>& field, const FieldText<char>& text)
{
    field.Set(text.str());
}
inline void CopyField(FieldText<wchar_t>& field, const FieldText<wchar_t>& text)
{
    field.Set(text.str());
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
    bool IsContact() const override { return true; }
    void Clear();

    FieldText<char> Id{100};
    FieldText<char> SecondGroupId{100};
    FieldText<char> ParentId{100};
    int32_t ExtraLength = 0;
    FieldText<wchar_t> ImageURI{260};
    FieldText<wchar_t> First{100};
    FieldText<wchar_t> Last{100};
    FieldText<wchar_t> ShowName{200};
    FieldText<wchar_t> AccountEmail{30};
    FieldText<char> PersonUid{100};
    FieldText<wchar_t> Email{260};
    FieldText<wchar_t> Phone{30};
    FieldText<wchar_t> Note{500};
    int32_t Sex = -1;
    FieldText<wchar_t> Birthday{20};
    FieldText<wchar_t> QQ{50};
    FieldText<wchar_t> Nickname{100};
    FieldText<wchar_t> HomePage{260};
    FieldText<wchar_t> Country0{100};
    FieldText<wchar_t> State0{100};
    FieldText<wchar_t> City0{100};
    FieldText<wchar_t> Street0{100};
    FieldText<wchar_t> Postcode0{50};
    FieldText<wchar_t> Company{100};
    FieldText<wchar_t> Department{100};
    FieldText<wchar_t> Position{100};
    FieldText<wchar_t> Fax{50};
    FieldText<wchar_t> Country1{100};
    FieldText<wchar_t> State1{100};
    FieldText<wchar_t> City1{100};
    FieldText<wchar_t> Street1{100};
    FieldText<wchar_t> Postcode1{50};
    FieldText<wchar_t> Reserved{100};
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
