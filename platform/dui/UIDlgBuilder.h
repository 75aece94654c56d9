// Builds a control tree from an XML layout.
#pragma once

#include "platform/dui/UIControl.h"

class TiXmlElement;

namespace DuiLib {

class IDialogBuilderCallback
{
public:
    virtual ~IDialogBuilderCallback() = default;
    // Makes the control for a layout element the toolkit does not know; null skips it.
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// A layout given by file name (relative to the resource path) or as XML text.
class STRINGorID
{
public:
    STRINGorID(LPCTSTR lpString) : m_lpstr(lpString) {}
    STRINGorID(UINT nID) : m_lpstr(MAKEINTRESOURCE(nID)) {}
    LPCTSTR m_lpstr;
};

class CDialogBuilder
{
public:
    CDialogBuilder();
    ~CDialogBuilder();
    // xml: a file name, or the layout itself when it starts with '<'.
    CControlUI* Create(STRINGorID xml, STRINGorID type = STRINGorID(static_cast<LPCTSTR>(nullptr)),
                       IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Builds again from the layout loaded by the last Create.
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Why the last Create returned null.
    CDuiString GetLastErrorMessage() const { return m_sError; }

    // Makes a toolkit control by its layout element name ("Button", "List", ...).
    static CControlUI* CreateBuiltinControl(LPCTSTR pstrClass);

private:
    CControlUI* Parse(TiXmlElement* parent, CControlUI* pParent, CPaintManagerUI* pManager);

    std::string m_xml;
    CDuiString m_sError;
    IDialogBuilderCallback* m_pCallback = nullptr;
    int m_nIncludeDepth = 0;
};

} // namespace DuiLib
