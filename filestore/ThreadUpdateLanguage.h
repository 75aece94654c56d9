// The language worker: each wake has the panel reload its texts, roots and
// toolbar on the user-interface thread, through a relay window of the
// toolkit that the worker sends to (waits on it serve sent messages).
#pragma once

#include "filestore/TamsickThreadBase.h"
#include "filestore/LanguageRelayMessages.h"

#include "platform/dui/UIlib.h"

#include <functional>

class CLanguageRelayWnd : public DuiLib::CWindowWnd
{
public:
    static constexpr UINT kReload = kLanguageRelayReload;
    explicit CLanguageRelayWnd(std::function<void()> reload) : m_reload(std::move(reload)) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"TamsickLanguageRelay"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    std::function<void()> m_reload;
};

class CThreadUpdateLanguage : public CTamsickThreadBase
{
public:
    explicit CThreadUpdateLanguage(std::function<void()> reload);
    ~CThreadUpdateLanguage() override;
    void Wake();
    int DoTask() override;

private:
    CLanguageRelayWnd m_relay;
    HANDLE m_hWakeEvent = nullptr;
};
