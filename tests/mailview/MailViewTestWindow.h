// A test window whose layout names the mail view's own controls: each class
// name of the layout maps to a maker of its control.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <functional>
#include <map>
#include <string>

namespace mailview_test {

using Makers = std::map<std::wstring, std::function<DuiLib::CControlUI*()>>;

class CControlsWnd : public toolkit_test::CTestWnd
{
public:
    CControlsWnd(const wchar_t* layout, const wchar_t* cls, Makers makers)
        : CTestWnd(layout, cls), m_makers(std::move(makers))
    {
    }
    DuiLib::CControlUI* CreateControl(LPCTSTR cls) override
    {
        auto it = m_makers.find(cls);
        return it != m_makers.end() ? it->second() : CTestWnd::CreateControl(cls);
    }

private:
    Makers m_makers;
};

} // namespace mailview_test
