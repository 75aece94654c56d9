// Address-book records with bounded text fields: a text longer than its
// field is cut at the field's width minus one, wherever it comes from.
#pragma once

#include <algorithm>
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
// that memory in. An empty field holds no string at all, so a record of a
// few filled fields is a quarter of one with a string in every field.
template <class Ch> class FieldText
{
public:
    using String = std::basic_string<Ch>;

    explicit FieldText(size_t width) : m_width(static_cast<uint32_t>(width)) {}
    FieldText(const FieldText& other) : m_text(other.empty() ? nullptr : new String(*other.m_text)), m_width(other.m_width)
    {
    }
    FieldText(FieldText&& other) noexcept : m_text(other.m_text), m_width(other.m_width) { other.m_text = nullptr; }
    FieldText& operator=(const FieldText& other)
    {
        if (this != &other) {
            m_width = other.m_width;
            Assign(other.str());
        }
        return *this;
    }
    FieldText& operator=(FieldText&& other) noexcept
    {
        if (this != &other) {
            delete m_text;
            m_text = other.m_text;
            m_width = other.m_width;
            other.m_text = nullptr;
        }
        return *this;
    }
    ~FieldText() { delete m_text; }

    operator const Ch*() const { return c_str(); }
    operator const String&() const { return str(); }
    const Ch* c_str() const { return str().c_str(); }
    const String& str() const { return m_text ? *m_text : Empty(); }
    size_t size() const { return m_text ? m_text->size() : 0; }
    bool empty() const { return !m_text || m_text->empty(); }
    size_t Width() const { return m_width; }
    // The string, once made, stays until the field goes: a text read from
    // the field before it is cleared or set again is not left dangling.
    void clear()
    {
        if (m_text)
            m_text->clear();
    }
    // Cut at the width minus one, as a copy into the fixed field was.
    void Set(const Ch* text)
    {
        size_t n = 0;
        while (text && n + 1 < m_width && text[n])
            ++n;
        Assign(text, n);
    }
    void Set(const String& text) { Assign(text.data(), std::min(text.size(), Limit())); }
    // A text made for the field (a converted column) is taken, not copied.
    void Set(String&& text)
    {
        if (text.size() > Limit())
            text.resize(Limit());
        if (text.empty())
            clear();
        else if (m_text)
            *m_text = std::move(text);
        else
            m_text = new String(std::move(text));
    }

    // Compare texts, never addresses.
    friend bool operator==(const FieldText& a, const FieldText& b) { return a.str() == b.str(); }
    friend bool operator==(const FieldText& a, const String& b) { return a.str() == b; }
    friend bool operator==(const FieldText& a, const Ch* b) { return b && a.str() == b; }

private:
    static const String& Empty()
    {
        static const String empty;
        return empty;
    }
    size_t Limit() const { return m_width ? m_width - 1 : 0; }
    void Assign(const String& text) { Assign(text.data(), text.size()); }
    void Assign(const Ch* text, size_t n)
    {
        if (n == 0)
            clear();
        else if (m_text)
            m_text->assign(text, n);
        else
            m_text = new String(text, n);
    }

    String* m_text = nullptr;
    uint32_t m_width;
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

// The name a contact is shown by: first and last name with a blank between
// them ("Anna Berg"); names in Chinese script run together as they are
// written ("王磊").
std::wstring JoinShowName(const std::wstring& first, const std::wstring& last);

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
