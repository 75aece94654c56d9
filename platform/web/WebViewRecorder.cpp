/*
 * Answers both sides at once, with no engine or message loop: host requests pile up in lists, and
 * page actions call straight into the owner before returning.
 */
#include "platform/web/WebViewRecorder.h"

#include <algorithm>

namespace DuiLib {

void CWebViewRecorder::LoadUrl(const std::wstring& url)
{
    loads.push_back(url);
}

void CWebViewRecorder::CallFunction(const std::wstring& func, const std::vector<std::wstring>& args,
                                    std::function<void(bool, std::wstring)> done)
{
    calls.push_back({func, args});
    // The call stays recorded even when the name is missing and done gets false.
    auto it = functions.find(func);
    if (it == functions.end())
        done(false, L"");
    else
        done(true, it->second(args));
}

void CWebViewRecorder::CompleteLoad()
{
    // The entry stays, so completing twice reports the same URL twice.
    if (!loads.empty())
        m_owner->OnDocumentComplete(loads.back());
}

bool CWebViewRecorder::ClickLink(const std::wstring& url, bool newWindow)
{
    if (!m_owner->OnBeforeNavigate(url, newWindow))
        return false;
    // Accepted links, new windows included, become what CompleteLoad reports next.
    loads.push_back(url);
    return true;
}

bool CWebViewRecorder::PageCallsExternal(const std::wstring& name, const std::vector<std::wstring>& args)
{
    if (std::find(externalNames.begin(), externalNames.end(), name) == externalNames.end())
        return false;
    m_owner->OnExternal(name, args);
    return true;
}

} // namespace DuiLib
