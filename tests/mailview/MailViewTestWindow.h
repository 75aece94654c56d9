// A test window whose layout names the mail view's own controls: each class
// name of the layout maps to a maker of its control.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <functional>
#include <map>
#include <string>

namespace mailview_test {

// A window of 700 by 520 holding the mail list "maillist" with the fonts its rows use.
inline const wchar_t kMailListLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="700,520" defaultfontcolor="#FF202124">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <Font id="1" name="Noto Sans" size="12" bold="true"/>
  <Font id="2" name="Noto Sans" size="13"/>
  <Font id="3" name="Noto Sans" size="13" bold="true"/>
  <Font id="4" name="Noto Sans" size="11"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <MailList name="maillist" itemselectedbkcolor="#FF3B7DDD"/>
  </VerticalLayout>
</Window>
)";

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
