/*
 * Builds a tree of controls from an XML layout. The first Create loads the text into m_xml, from a
 * file or from the argument itself, and passes on to the second, which parses it, registers the
 * window's images, fonts and defaults with the manager, and then lets Parse make the controls
 * recursively. The text stays in m_xml, so the second Create can be called again for another tree.
 * Failures to load or parse give null and a reason in m_sError.
 */
#include "platform/dui/UIDlgBuilder.h"

#include "platform/dui/UIGifAnim.h"
#include "platform/dui/UICombo.h"
#include "platform/dui/UIContainer.h"
#include "platform/dui/UIEdit.h"
#include "platform/dui/UILabel.h"
#include "platform/dui/UIList.h"
#include "platform/dui/UIRichEdit.h"
#include "platform/dui/UIScrollBar.h"

#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace DuiLib {

namespace {
// Null turns into an empty string, so a missing XML attribute can be passed straight in, as the
// font name is.
std::wstring W(const char* s)
{
    return DuiFromUtf8(s ? s : "");
}

// Fails only when the file cannot be opened, and then leaves out unchanged. An empty file counts
// as read; refusing it is left to the XML parse.
bool ReadFile(const std::wstring& path, std::string& out)
{
    std::ifstream in(DuiToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    // A UTF-8 byte-order mark is allowed.
    if (out.size() >= 3 && static_cast<unsigned char>(out[0]) == 0xEF &&
        static_cast<unsigned char>(out[1]) == 0xBB && static_cast<unsigned char>(out[2]) == 0xBF)
        out.erase(0, 3);
    return true;
}

// MAKEINTRESOURCE stores a number in the pointer itself, below 0x10000: id 101 arrives as address
// 0x65. Such a pointer must be recognised before anything reads through it.
bool IsIntResource(LPCTSTR p)
{
    return reinterpret_cast<uintptr_t>(p) < 0x10000;
}
} // namespace

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

// Names match exactly, including case: "Button" gives a control, "button" gives null. The caller
// owns the result, and cls must not be null because a string is built from it.
CControlUI* CDialogBuilder::CreateBuiltinControl(LPCTSTR cls)
{
    std::wstring n(cls);
    if (n == L"Control")
        return new CControlUI;
    if (n == L"GifAnim")
        return new CGifAnimUI;
    if (n == L"Container")
        return new CContainerUI;
    if (n == L"VerticalLayout")
        return new CVerticalLayoutUI;
    if (n == L"HorizontalLayout")
        return new CHorizontalLayoutUI;
    if (n == L"TileLayout")
        return new CTileLayoutUI;
    if (n == L"TabLayout")
        return new CTabLayoutUI;
    if (n == L"Label")
        return new CLabelUI;
    if (n == L"Text")
        return new CTextUI;
    if (n == L"Button")
        return new CButtonUI;
    if (n == L"Option")
        return new COptionUI;
    if (n == L"CheckBox")
        return new CCheckBoxUI;
    if (n == L"Progress")
        return new CProgressUI;
    if (n == L"Edit")
        return new CEditUI;
    if (n == L"Combo")
        return new CComboUI;
    if (n == L"RichEdit")
        return new CRichEditUI;
    if (n == L"ScrollBar")
        return new CScrollBarUI;
    if (n == L"List")
        return new CListUI;
    if (n == L"ListHeader")
        return new CListHeaderUI;
    if (n == L"ListHeaderItem")
        return new CListHeaderItemUI;
    if (n == L"ListLabelElement")
        return new CListLabelElementUI;
    if (n == L"ListTextElement")
        return new CListTextElementUI;
    if (n == L"ListContainerElement")
        return new CListContainerElementUI;
    // Null tells Parse to ask the callback for the control.
    return nullptr;
}

CControlUI* CDialogBuilder::Create(STRINGorID xml, STRINGorID type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent)
{
    (void)type;
    m_sError.Empty();
    // Cleared before loading, so that after a failed load a rebuild cannot bring back the previous
    // layout.
    m_xml.clear();
    if (!xml.m_lpstr || IsIntResource(xml.m_lpstr)) {
        m_sError = L"layouts are files or XML text";
        return nullptr;
    }
    // Only the very first character decides: XML text with a space or line break before '<' is
    // taken for a file name.
    if (xml.m_lpstr[0] == L'<') {
        m_xml = DuiToUtf8(xml.m_lpstr);
    } else {
        std::wstring path = xml.m_lpstr;
        std::replace(path.begin(), path.end(), L'\\', L'/');
        // Tested after the slashes are turned, so "skin\main.xml" becomes "skin/main.xml" and is
        // put behind the resource path, while a leading slash of either kind makes the path
        // absolute. No separator is inserted, so the resource path has to end with one.
        if (path.empty() || path[0] != L'/')
            path = std::wstring(CPaintManagerUI::GetResourcePath()) + path;
        if (!ReadFile(path, m_xml)) {
            m_sError = L"cannot read " + path;
            return nullptr;
        }
    }
    return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent)
{
    // Replaced on every call, also by null, so a rebuild that needs custom controls must pass the
    // callback again.
    m_pCallback = pCallback;
    TiXmlDocument doc;
    doc.Parse(m_xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
        m_sError = L"layout is not well-formed XML: " + W(doc.ErrorDesc());
        return nullptr;
    }
    TiXmlElement* root = doc.RootElement();
    // Text holding only comments can parse without an error and still have no root element.
    if (!root) {
        m_sError = L"layout is empty";
        return nullptr;
    }
    if (std::strcmp(root->Value(), "Window") == 0) {
        if (pManager) {
            // Runs before Parse, so fonts, images and defaults are registered before the first
            // control is made, wherever they stand among the root's children.
            for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
                std::string tag = e->Value();
                if (tag == "Image") {
                    const char* name = e->Attribute("name");
                    const char* restype = e->Attribute("restype");
                    const char* mask = e->Attribute("mask");
                    if (name)
                        pManager->AddImage(W(name).c_str(), restype ? W(restype).c_str() : nullptr,
                                           mask ? DuiParseColor(W(mask).c_str()) : 0);
                } else if (tag == "Font") {
                    // These values stay when the attribute is missing or is not a number, so a
                    // font without a size gets 12.
                    int id = -1, size = 12;
                    e->QueryIntAttribute("id", &id);
                    e->QueryIntAttribute("size", &size);
                    // Only "true" and "1" count as set; "TRUE", "yes" or a missing attribute mean
                    // false.
                    auto flag = [&](const char* a) {
                        const char* v = e->Attribute(a);
                        return v && (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0);
                    };
                    std::wstring name = W(e->Attribute("name"));
                    if (id >= 0)
                        pManager->AddFont(id, name.c_str(), size, flag("bold"), flag("underline"),
                                          flag("italic"));
                    // A font without an id can serve only as the default. One with id 2 and
                    // default="true" is registered both ways.
                    if (flag("default") || id < 0)
                        pManager->SetDefaultFont(name.c_str(), size, flag("bold"), flag("underline"),
                                                 flag("italic"));
                } else if (tag == "Default") {
                    const char* name = e->Attribute("name");
                    const char* value = e->Attribute("value");
                    if (name && value)
                        pManager->AddDefaultAttributeList(W(name).c_str(), W(value).c_str());
                }
            }
            // Window attributes come after the loop, when the resources they may refer to are
            // registered.
            for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next())
                pManager->SetWindowAttribute(W(a->Name()).c_str(), W(a->Value()).c_str());
        }
    }
    // The root never becomes a control, whatever its name; only its children do.
    return Parse(root, pParent, pManager);
}

// Makes the controls for the children of one node and returns the first of them, or null if there
// were none. Deeper levels attach themselves to pParent, so their return value is not needed.
CControlUI* CDialogBuilder::Parse(TiXmlElement* parentNode, CControlUI* pParent, CPaintManagerUI* pManager)
{
    IContainerUI* pContainer = nullptr;
    CControlUI* pReturn = nullptr;
    for (TiXmlElement* node = parentNode->FirstChildElement(); node; node = node->NextSiblingElement()) {
        std::string tag = node->Value();
        if (tag == "Window" || tag == "Image" || tag == "Font" || tag == "Default")
            continue;
        if (tag == "Include") {
            const char* source = node->Attribute("source");
            int count = 1;
            node->QueryIntAttribute("count", &count);
            // The outermost builder has depth 0 and each include adds one, so a builder at depth 9
            // includes nothing more. This ends the recursion of a layout that includes itself.
            if (!source || m_nIncludeDepth > 8)
                continue;
            for (int i = 0; i < count; ++i) {
                // A separate builder keeps this one's m_xml and m_sError untouched. It receives
                // pParent and adds its controls there itself, so they must not be added again
                // here. An include that fails adds nothing and its message is dropped.
                CDialogBuilder inner;
                inner.m_nIncludeDepth = m_nIncludeDepth + 1;
                CControlUI* c = inner.Create(W(source).c_str(), STRINGorID(static_cast<LPCTSTR>(nullptr)),
                                             m_pCallback, pManager, pParent);
                if (!pReturn)
                    pReturn = c;
            }
            continue;
        }
        std::wstring cls = W(tag.c_str());
        CControlUI* pControl = CreateBuiltinControl(cls.c_str());
        // The toolkit is asked first, so a callback cannot replace a built-in class.
        if (!pControl && m_pCallback)
            pControl = m_pCallback->CreateControl(cls.c_str());
        if (!pControl)
            continue; // unknown element: it and its children are left out
        // The whole subtree is built before this control joins its parent or gets its attributes.
        if (!node->NoChildren())
            Parse(node, pControl, pManager);
        if (pParent) {
            // Looked up once and kept for the siblings. The cast from void* requires GetInterface
            // to return exactly an IContainerUI pointer.
            if (!pContainer)
                pContainer = static_cast<IContainerUI*>(pParent->GetInterface(_T("IContainer")));
            // Until Add accepts the control it belongs to this function, so a refused one is
            // deleted here along with the attempt.
            if (!pContainer || !pContainer->Add(pControl)) {
                delete pControl;
                continue;
            }
        }
        // The manager is set just for the attribute steps, with bInit false. Class defaults go
        // first, so the element's own attributes override them: a default width of 80 gives way to
        // width="120" on the element.
        if (pManager) {
            pControl->SetManager(pManager, pControl->GetParent(), false);
            if (LPCTSTR def = pManager->GetDefaultAttributeList(cls.c_str()))
                pControl->ApplyAttributeList(def);
        }
        for (const TiXmlAttribute* a = node->FirstAttribute(); a; a = a->Next())
            pControl->SetAttribute(W(a->Name()).c_str(), W(a->Value()).c_str());
        // Takes the manager away again; attaching the finished tree to a manager is not done here.
        if (pManager)
            pControl->SetManager(nullptr, pControl->GetParent(), false);
        if (!pReturn)
            pReturn = pControl;
    }
    return pReturn;
}

} // namespace DuiLib
