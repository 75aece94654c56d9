// The mail view's one-shot worker of a checked account: it waits for its
// work event and then only traces the account text.
#pragma once

#include "common/ThreadBases.h"

#include <string>

class CThreadEmailLogin : public CTmThreadBase
{
public:
    // Starts the thread at once.
    CThreadEmailLogin();
    // Stops the thread: stop event, work event, then a wait.
    ~CThreadEmailLogin() override;

    int DoTask() override;

    // The account text, to be set before the work event.
    void SetText(const std::wstring& text) { m_strText = text; }
    void SetWorkEvent();

private:
    std::wstring m_strText;
    HANDLE m_hWorkEvent;
};
