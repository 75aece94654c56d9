/*
 * Supplies the texts and bytes an HTTP request is built from. The base class answers its text
 * getters with "/", and CGeneralCommParam overrides them with stored strings; both go through
 * CopyText, which bounds the copy and reports whether it fitted.
 */
#include "common/CommunicationParam.h"

#include "common/StrSafe.h"

std::wstring TrimBlanks(const std::wstring& text)
{
    size_t a = text.find_first_not_of(L" \t\r\n");
    if (a == std::wstring::npos)
        return std::wstring();
    size_t b = text.find_last_not_of(L" \t\r\n");
    return text.substr(a, b - a + 1);
}

bool CCommunicationParam::CopyText(const std::wstring& text, wchar_t* buffer, size_t bufferBytes)
{
    if (!buffer)
        return false;
    // StringCchCopyW counts characters, not bytes, hence the division: with a two-byte wchar_t,
    // 2048 bytes give 1024 characters, the closing NUL included.
    return SUCCEEDED(StringCchCopyW(buffer, bufferBytes / sizeof(wchar_t), text.c_str()));
}

bool CCommunicationParam::GetObjectName(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(L"/", buffer, bufferBytes);
}

bool CCommunicationParam::GetCookies(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(L"/", buffer, bufferBytes);
}

bool CCommunicationParam::GetReferer(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(L"/", buffer, bufferBytes);
}

bool CCommunicationParam::AppendBody(const BYTE* data, uint32_t length)
{
    if (!data || length == 0)
        return false;
    // Pieces add up in call order; a refused piece leaves the body as it was.
    m_body.insert(m_body.end(), data, data + length);
    return true;
}

bool CGeneralCommParam::GetObjectName(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(m_strObjectName, buffer, bufferBytes);
}

bool CGeneralCommParam::GetCookies(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(m_strCookies, buffer, bufferBytes);
}

bool CGeneralCommParam::GetReferer(wchar_t* buffer, size_t bufferBytes)
{
    return CopyText(m_strReferer, buffer, bufferBytes);
}

void CGeneralCommParam::SetObjectName(const wchar_t* objectName)
{
    m_strObjectName = objectName ? objectName : L"";
    // Cookies set earlier stop counting, so SetCookies has to come after SetObjectName.
    m_bHasCookies = false;
}

void CGeneralCommParam::SetCookies(const wchar_t* cookieHeader)
{
    m_strCookies = cookieHeader ? cookieHeader : L"";
    m_bHasCookies = true;
}

// m_bProxy is derived from the trimmed m_strProxy, which the class declares before it; a proxy
// text of blanks therefore gives false.
CConnectionParam::CConnectionParam(const std::wstring& userName, const std::wstring& password,
                                   const std::wstring& hostName, uint16_t port, const std::wstring& proxy)
    : m_nPort(port), m_strUserName(userName), m_strPassword(password), m_strHostName(hostName),
      m_strProxy(TrimBlanks(proxy)), m_bProxy(!m_strProxy.empty())
{
    m_bUseGet = false;
}
