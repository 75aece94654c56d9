// The editor page's side of a recorder, as skin/settings/Template/editor.js
// behaves on its one body: the host's calls act on the markup the page holds.
#pragma once

#include "platform/web/WebViewRecorder.h"

#include <string>
#include <vector>

namespace compose_test {

// Where the signature element's own children end: its div closes at its
// balancing "</div>", not at the first nested one; npos without one.
inline size_t SignChildrenEnd(const std::wstring& body, size_t from)
{
    int depth = 1;
    size_t at = from;
    while (depth > 0) {
        const size_t nextOpen = body.find(L"<div", at);
        const size_t nextClose = body.find(L"</div>", at);
        if (nextClose == std::wstring::npos)
            return std::wstring::npos;
        if (nextOpen != std::wstring::npos && nextOpen < nextClose) {
            ++depth;
            at = nextOpen + 4;
        } else {
            --depth;
            at = nextClose + 6;
        }
    }
    return at - 6;
}

// SetDetail (a first fill asked to keep what was typed goes below it),
// GetDetail, GetData_C, and SetSignBlock: the signature element's children
// become the content, or without one the block goes at the end or start.
// sets, if given, gets the body after each SetDetail.
inline void PlayEditorPage(DuiLib::CWebViewRecorder& view, std::wstring& body,
                           std::vector<std::wstring>* sets = nullptr)
{
    view.functions[L"SetDetail"] = [&body, sets](const std::vector<std::wstring>& a) {
        const bool keep =
            a.size() > 1 && a[1] == L"keep" && body.find_first_not_of(L" \t\r\n") != std::wstring::npos;
        body = (keep ? body : L"") + (a.empty() ? L"" : a[0]);
        if (sets)
            sets->push_back(body);
        return std::wstring();
    };
    view.functions[L"GetDetail"] = [&body](const std::vector<std::wstring>&) { return body; };
    view.functions[L"GetData_C"] = [](const std::vector<std::wstring>&) { return std::wstring(); };
    view.functions[L"SetSignBlock"] = [&body](const std::vector<std::wstring>& a) {
        const std::wstring content = a.size() > 0 ? a[0] : L"", block = a.size() > 1 ? a[1] : L"",
                           where = a.size() > 2 ? a[2] : L"";
        const std::wstring opener = L"<div id=\"pemberluxsignnameid\">";
        const size_t open = body.find(opener);
        const size_t from = open == std::wstring::npos ? open : open + opener.size();
        const size_t end = open == std::wstring::npos ? open : SignChildrenEnd(body, from);
        if (end != std::wstring::npos)
            body.replace(from, end - from, content);
        else if (where == L"end")
            body += block;
        else if (where == L"start")
            body = block + body;
        return std::wstring();
    };
}

} // namespace compose_test
