// Strings, rectangles, delegates and the window base class of the toolkit.
#pragma once

#include "platform/dui/UIDefine.h"

#include <functional>
#include <string>
#include <vector>

namespace DuiLib {

// Adds the toolkit's older string calls to std::wstring. Wherever the inline code takes a C
// string, a null pointer counts as the empty string. Lengths and positions are int here, not
// size_t.
class CDuiString : public std::wstring
{
public:
    CDuiString() = default;
    CDuiString(const wchar_t* s) : std::wstring(s ? s : L"") {}
    // A negative len means up to the terminator; any other value is taken as given, so s must hold
    // at least that many characters. (L"abcdef", 3) gives "abc", and (L"abcdef", -1) gives all
    // six.
    CDuiString(const wchar_t* s, int len)
        : std::wstring(s ? std::wstring(s, len < 0 ? std::wcslen(s) : len) : L"")
    {
    }
    CDuiString(const std::wstring& s) : std::wstring(s) {}
    CDuiString(wchar_t c) : std::wstring(1, c) {}

    // Lets a string go wherever an LPCTSTR is wanted. The pointer belongs to this object and goes
    // stale when the string is changed or destroyed.
    operator LPCTSTR() const { return c_str(); }
    LPCTSTR GetData() const { return c_str(); }
    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    // The new text is built in a temporary before the old is dropped, so s may point into this
    // same string.
    void Assign(LPCTSTR s, int len = -1) { *this = CDuiString(s, len); }
    void Append(LPCTSTR s) { append(s ? s : L""); }
    // The index is not checked: i has to lie between 0 and GetLength() - 1, here and in SetAt.
    TCHAR GetAt(int i) const { return (*this)[i]; }
    void SetAt(int i, TCHAR c) { (*this)[i] = c; }
    int Compare(LPCTSTR s) const { return compare(s ? s : L""); }
    int CompareNoCase(LPCTSTR s) const;
    void MakeUpper();
    void MakeLower();
    CDuiString Left(int n) const;
    CDuiString Mid(int pos, int n = -1) const;
    CDuiString Right(int n) const;
    int Find(TCHAR c, int pos = 0) const;
    int Find(LPCTSTR s, int pos = 0) const;
    int ReverseFind(TCHAR c) const;
    int Replace(LPCTSTR from, LPCTSTR to);
    // printf-style; %s and %c take wide arguments, as the Windows wide functions do.
    int Format(LPCTSTR fmt, ...);
    int SmallFormat(LPCTSTR fmt, ...);

    CDuiString& operator=(const wchar_t* s)
    {
        assign(s ? s : L"");
        return *this;
    }
    CDuiString& operator=(const std::wstring& s)
    {
        assign(s);
        return *this;
    }
    CDuiString& operator=(wchar_t c)
    {
        assign(1, c);
        return *this;
    }
    CDuiString& operator+=(const wchar_t* s)
    {
        append(s ? s : L"");
        return *this;
    }
    CDuiString& operator+=(const std::wstring& s)
    {
        append(s);
        return *this;
    }
    CDuiString& operator+=(wchar_t c)
    {
        push_back(c);
        return *this;
    }
};

// The three operator+ overloads copy the left side and append to the copy, so neither operand
// changes and the result is again a CDuiString that can be chained. A null C string adds nothing.
inline CDuiString operator+(const CDuiString& a, const wchar_t* b)
{
    CDuiString r(a);
    r += b;
    return r;
}
inline CDuiString operator+(const CDuiString& a, const std::wstring& b)
{
    CDuiString r(a);
    r += b;
    return r;
}
inline CDuiString operator+(const wchar_t* a, const CDuiString& b)
{
    CDuiString r(a);
    r += b;
    return r;
}
// A null pointer equals an empty string, in line with the constructors.
inline bool operator==(const CDuiString& a, const wchar_t* b)
{
    return a.compare(b ? b : L"") == 0;
}
inline bool operator!=(const CDuiString& a, const wchar_t* b)
{
    return !(a == b);
}
// The casts to the base pick the standard library's comparison; a plain a == b in here would call
// this same function without end. The two mixed overloads below cast for the same reason.
inline bool operator==(const CDuiString& a, const CDuiString& b)
{
    return static_cast<const std::wstring&>(a) == static_cast<const std::wstring&>(b);
}
inline bool operator!=(const CDuiString& a, const CDuiString& b)
{
    return !(a == b);
}
inline bool operator==(const CDuiString& a, const std::wstring& b)
{
    return static_cast<const std::wstring&>(a) == b;
}
inline bool operator==(const std::wstring& a, const CDuiString& b)
{
    return a == static_cast<const std::wstring&>(b);
}

// Vararg formatting shared by CDuiString::Format and the toolkit.
std::wstring DuiFormatV(LPCTSTR fmt, va_list args);

// Adds no data members and no virtual functions to RECT, so the Win32 rectangle functions can work
// on it directly through this.
class CDuiRect : public RECT
{
public:
    CDuiRect() : RECT{0, 0, 0, 0} {}
    CDuiRect(const RECT& r) : RECT(r) {}
    CDuiRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    // Right and bottom are exclusive, so {10, 0, 30, 5} is 20 wide. The result is negative while
    // the sides are swapped.
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    void Empty() { left = top = right = bottom = 0; }
    // True only when all four sides are zero. A rectangle without area elsewhere, such as {5, 5,
    // 5, 5}, is not null.
    bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    void Join(const RECT& r);
    void ResetOffset();
    void Normalize();
    void Offset(int cx, int cy) { ::OffsetRect(this, cx, cy); }
    void Inflate(int cx, int cy) { ::InflateRect(this, cx, cy); }
    // Moves each side inwards, so the width shrinks by twice cx: 100 wide with cx 10 leaves 80.
    void Deflate(int cx, int cy) { ::InflateRect(this, -cx, -cy); }
    // UnionRect leaves an empty rectangle out of account, so joining one does not stretch the
    // result towards its corner.
    void Union(CDuiRect& r) { ::UnionRect(this, this, &r); }
};

class CDuiSize : public SIZE
{
public:
    CDuiSize() : SIZE{0, 0} {}
    CDuiSize(const SIZE& s) : SIZE(s) {}
    CDuiSize(int x, int y) : SIZE{x, y} {}
};

class CDuiPoint : public POINT
{
public:
    CDuiPoint() : POINT{0, 0} {}
    CDuiPoint(const POINT& p) : POINT(p) {}
    CDuiPoint(int x, int y) : POINT{x, y} {}
    // Unpacks the position from a mouse message. The macros keep the sign, which matters for
    // points left of or above the origin: a low word of 0xFFFB becomes -5, not 65531.
    CDuiPoint(LPARAM l) : POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)} {}
};

// Delegates: bound callables with an identity, so that -= removes what += added.
class CDelegateBase
{
public:
    CDelegateBase(void* obj, std::function<bool(void*)> fn, std::string key)
        : m_pObject(obj), m_fn(std::move(fn)), m_key(std::move(key))
    {
    }
    // A delegate without a function answers true, so it does not stop the chain in CEventSource.
    bool operator()(void* param) const { return m_fn ? m_fn(param) : true; }
    // Two std::function objects cannot be compared, so identity rests on the object's address and
    // the key made from the function pointer.
    bool Equals(const CDelegateBase& o) const { return m_pObject == o.m_pObject && m_key == o.m_key; }
    void* GetObject() const { return m_pObject; }

private:
    void* m_pObject;
    std::function<bool(void*)> m_fn;
    std::string m_key;
};

// The key holds the raw bytes of the member pointer, with an explicit length so that zero bytes
// are kept. The object is captured as a bare pointer and must outlive the delegate. For -= to
// match, pass the object through the same pointer type as for +=, since a base class pointer may
// hold another address.
template <class O, class T> CDelegateBase MakeDelegate(O* obj, bool (T::*fn)(void*))
{
    std::string key(reinterpret_cast<const char*>(&fn), sizeof(fn));
    return CDelegateBase(
        obj, [obj, fn](void* p) { return (static_cast<T*>(obj)->*fn)(p); }, key);
}

// Free functions have no object, so the key alone tells them apart. A null fn makes an empty
// std::function, which answers true when called.
inline CDelegateBase MakeDelegate(bool (*fn)(void*))
{
    std::string key(reinterpret_cast<const char*>(&fn), sizeof(fn));
    return CDelegateBase(nullptr, fn, key);
}

// Delegates are stored by value in the order they were added, which is also the order of the
// calls.
class CEventSource
{
public:
    // Duplicates are not looked for: a delegate added twice is called twice.
    void operator+=(const CDelegateBase& d) { m_delegates.push_back(d); }
    void operator-=(const CDelegateBase& d);
    // Calls every delegate in order; false as soon as one returns false.
    bool operator()(void* param);
    bool IsEmpty() const { return m_delegates.empty(); }
    void Clear() { m_delegates.clear(); }

private:
    std::vector<CDelegateBase> m_delegates;
};

// Abstract: a derived class must at least name its window class through GetWindowClassName, and
// gets its messages by overriding HandleMessage.
class CWindowWnd
{
public:
    CWindowWnd();
    virtual ~CWindowWnd();

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass() { return true; }
    bool RegisterSuperclass() { return true; }

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a nested loop until it is destroyed; returns
    // the code given to Close. The owner is disabled meanwhile.
    UINT ShowModal();
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes);

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ResizeClient(int cx = -1, int cy = -1);

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }

    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // An override may delete the object here, as the combo's drop-down does, so the caller must
    // not touch it afterwards.
    virtual void OnFinalMessage(HWND hWnd);

    // Null while there is no window. Derived code tests it before using the window, as
    // CComboWnd::Dismiss does.
    HWND m_hWnd = nullptr;

private:
    LRESULT WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    UINT* m_pModalResult = nullptr;
    // The window a modal loop disabled: enabled again as this one is
    // destroyed, before any later input is served.
    HWND m_hModalOwner = nullptr;
};

} // namespace DuiLib
