// Parameters of the HTTP client: what to send (CGeneralCommParam) and where
// to connect (CConnectionParam).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CCommunicationParam
{
public:
    CCommunicationParam() = default;
    virtual ~CCommunicationParam() = default;

    // Each getter copies its text into buffer (size in bytes); false when the
    // size is 0 or the text does not fit (buffer then holds it cut short).
    virtual bool GetObjectName(wchar_t* buffer, size_t bufferBytes);
    virtual bool GetCookies(wchar_t* buffer, size_t bufferBytes);
    virtual bool GetReferer(wchar_t* buffer, size_t bufferBytes);
    virtual bool HasCookies() { return false; }
    virtual bool AppendBody(const BYTE* data, uint32_t length);

    std::vector<BYTE> m_body;
    bool m_bUseGet = true;
    // Full size of a body sent in several pieces.
    uint64_t m_nTotalLength = 0;
    // False: a body request stops after writing (more pieces follow).
    bool m_bReceiveResponse = true;
    // Cleared by a successful send; later pieces go to the open request.
    bool m_bOpenNewRequest = true;
    // Content type of a body request; empty for form-encoded UTF-8.
    std::wstring m_strContentType;
    // Further complete header lines ("Name: value") of a body request.
    std::vector<std::wstring> m_extraHeaders;
    // Read the body of an error answer too (the request still fails), for
    // protocols that put their error report there.
    bool m_bReadErrorBody = false;

protected:
    static bool CopyText(const std::wstring& text, wchar_t* buffer, size_t bufferBytes);
};

class CGeneralCommParam : public CCommunicationParam
{
public:
    CGeneralCommParam() { m_bUseGet = false; }

    bool GetObjectName(wchar_t* buffer, size_t bufferBytes) override;
    bool GetCookies(wchar_t* buffer, size_t bufferBytes) override;
    bool GetReferer(wchar_t* buffer, size_t bufferBytes) override;
    bool HasCookies() override { return m_bHasCookies; }

    void SetObjectName(const wchar_t* objectName);
    // A complete header line "Cookie:curdname=...".
    void SetCookies(const wchar_t* cookieHeader);
    // A complete header line "Referer:...".
    void SetReferer(const wchar_t* refererHeader) { m_strReferer = refererHeader ? refererHeader : L""; }

private:
    std::wstring m_strObjectName;
    std::wstring m_strCookies;
    std::wstring m_strReferer;
    bool m_bHasCookies = false;
};

class CConnectionParam : public CCommunicationParam
{
public:
    CConnectionParam(const std::wstring& userName, const std::wstring& password, const std::wstring& hostName,
                     uint16_t port, const std::wstring& proxy);

    uint16_t m_nPort;
    std::wstring m_strUserName;
    std::wstring m_strPassword;
    std::wstring m_strHostName;
    std::wstring m_strProxy;
    bool m_bProxy;
};

std::wstring TrimBlanks(const std::wstring& text);
