// One remembered security-center account in the sign-in drop-down: its
// name and a delete button shown only while the pointer is over the row.
#pragma once

#include "platform/dui/UIlib.h"

class CAddSafeEmailAddress;

class CSAListContainerElement : public DuiLib::CListContainerElementUI
{
public:
    explicit CSAListContainerElement(CAddSafeEmailAddress* owner);

    LPCTSTR GetClass() const override { return L"CSAListContainerElement"; }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // Shows the name as plain text, never as markup.
    DuiLib::CLabelUI* Label() const { return m_pLabel; }
    // Its tag is this row.
    DuiLib::CButtonUI* DeleteButton() const { return m_pDelete; }

private:
    DuiLib::CLabelUI* m_pLabel;
    DuiLib::CButtonUI* m_pDelete;
};
