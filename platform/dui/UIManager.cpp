/*
 * Runs the controls of one window: it turns window messages into control events, lays out and
 * paints the tree with cairo, and lends controls their fonts, pictures, timers and notifications.
 * Messages enter through MessageHandler, where filters get the first word; the switch then updates
 * the hover, click, key and focus pointers and passes events on through FireEvent. Layout requests
 * only set a flag that Paint acts on. These pointers and several tables hold controls without
 * owning them, so a control that goes away must first pass through ReapObjects. Controls dropped
 * while their own code may be running are queued with AddDelayedCleanup and deleted on a posted
 * message.
 */
#include "platform/dui/UIManager.h"
#include "platform/dui/RoadQuery.h"
#include "platform/dui/UIControl.h"
#include "platform/dui/UILabel.h"
#include "platform/dui/UIPopup.h"
#include "platform/dui/WindowSystemInternal.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <unistd.h>

namespace DuiLib {

HINSTANCE CPaintManagerUI::s_hInstance = nullptr;
// Shared by all managers. SetResourcePath leaves it either empty or ending in a slash, so
// ResolveImagePath can simply put a name after it.
CDuiString CPaintManagerUI::s_sResourcePath;

// The tooltip: a pop-up that never takes the focus, beside the pointer.
class CToolTipWnd : public CPopupWnd
{
public:
    // The unchecked cast relies on ShowToolTip, which gives Init a CLabelUI as the content of this
    // pop-up.
    CLabelUI* Label() const { return static_cast<CLabelUI*>(GetRoot()); }

protected:
    LPCTSTR GetWindowClassName() const override { return L"DuiToolTipWnd"; }
};

namespace {

// The hover timer of the paint window: beyond the 32-bit ids of the controls' timers.
constexpr UINT_PTR kHoverTimer = static_cast<UINT_PTR>(0xD0E0) << 32;

} // namespace

namespace {

// The caller owns the result and must release it with pango_font_description_free. Underline is
// not part of a Pango description, so it is kept as a flag in TFontInfo instead.
PangoFontDescription* MakeFont(LPCTSTR name, int size, bool bold, bool italic)
{
    std::string family = name && *name ? DuiToUtf8(name) : std::string();
    // The CJK face follows the chosen one so that every script has glyphs.
    family = family.empty() ? "Noto Sans, Noto Sans CJK SC" : family + ", Noto Sans, Noto Sans CJK SC";
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    // An absolute size is in pixels rather than points, so it does not change with the screen's
    // resolution: 13 is passed as 13 * PANGO_SCALE. Zero and negative sizes become 1.
    pango_font_description_set_absolute_size(d, std::max(size, 1) * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Measures the two letters "Xg", a capital and a descender, with the font already in f.hFont,
// which must therefore be set first. The line height becomes tmHeight and half the width
// tmAveCharWidth, so a width of 15 gives 7.
void FillMetrics(TFontInfo& f)
{
    // Pango needs a cairo context to measure with, but nothing is drawn, so one pixel is enough.
    // Both objects are made once and kept for the life of the process.
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(s);
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, f.hFont);
    pango_layout_set_text(l, "Xg", -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    f.tmHeight = h;
    f.tmAveCharWidth = w / 2;
    g_object_unref(l);
}

// Accepts the first control it is offered. The test against the point is left to the tree walk,
// which callers ask for with UIFIND_HITTEST.
CControlUI* FindByPoint(CControlUI* c, LPVOID data)
{
    (void)data;
    return c;
}

CControlUI* FindByName(CControlUI* c, LPVOID data)
{
    return c->GetName() == static_cast<LPCTSTR>(data) ? c : nullptr;
}

// Serves two kinds of search: with "all" set, matches are collected and "index" is not read; with
// "all" null, "index" counts down to the wanted match.
struct ClassQuery
{
    LPCTSTR cls;
    int index;
    std::vector<CControlUI*>* all;
};

CControlUI* FindByClass(CControlUI* c, LPVOID data)
{
    auto* q = static_cast<ClassQuery*>(data);
    if (std::wcscmp(c->GetClass(), q->cls) != 0)
        return nullptr;
    if (q->all) {
        q->all->push_back(c);
        // Returning null keeps the walk going, so that later matches are collected too.
        return nullptr;
    }
    // With index 2 the first match lowers it to 1, the second to 0, and the third finds 0 and is
    // returned. A negative index finds nothing.
    return q->index-- == 0 ? c : nullptr;
}

// Calls from any manager into controls' code (events, notifications, window
// filters) now running on this thread.
thread_local int g_controlCalls = 0;

// Counts for as long as the object lives, so an early return or an exception also takes the count
// back. Calls nest, which is why this is a counter and not a flag.
struct ControlCall
{
    ControlCall() { ++g_controlCalls; }
    ~ControlCall() { --g_controlCalls; }
    // A copy would lower the count on destruction without ever having raised it.
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;
};

} // namespace

// The counter is per thread, so a worker would read 0 even while the user-interface thread is
// inside a control. That is why the thread is tested as well. A nested message loop means that
// some caller further up the stack has yet to return.
bool CPaintManagerUI::CanFreeControlsNow()
{
    return g_controlCalls == 0 && DuiIsUiThread() && !DuiInNestedLoop();
}

// Keeps the order of adding, which is also the order in which filters and notifiers are called.
// Returns false if p is already listed.
template <class T> bool AddOnce(std::vector<T*>& v, T* p)
{
    if (std::find(v.begin(), v.end(), p) != v.end())
        return false;
    v.push_back(p);
    return true;
}

template <class T> bool RemoveOnce(std::vector<T*>& v, T* p)
{
    auto it = std::find(v.begin(), v.end(), p);
    if (it == v.end())
        return false;
    v.erase(it);
    return true;
}

// A static inside the function is built on first use, so managers that are themselves static
// objects can register whatever the order of initialization.
std::set<CPaintManagerUI*>& CPaintManagerUI::Managers()
{
    static std::set<CPaintManagerUI*> s;
    return s;
}

// A copy, so the caller's loop survives managers being created or destroyed meanwhile. It does not
// follow such changes, so a pointer in it may have died by the time it is reached.
std::vector<CPaintManagerUI*> CPaintManagerUI::AllManagers()
{
    return {Managers().begin(), Managers().end()};
}

CPaintManagerUI::CPaintManagerUI()
{
    m_DefaultFontInfo.sFontName = L"";
    m_DefaultFontInfo.iSize = 13;
    // The default font exists from the start, because GetFontInfo falls back on it and promises
    // its callers a non-null result.
    m_DefaultFontInfo.hFont = MakeFont(nullptr, 13, false, false);
    FillMetrics(m_DefaultFontInfo);
    Managers().insert(this);
}

CPaintManagerUI::~CPaintManagerUI()
{
    // The tooltip was opened from this window's root, so it goes before the tree does.
    m_pToolTip.reset();
    Managers().erase(this);
    // Other managers keep a plain pointer to this one for their lookups; it must not outlive the
    // object.
    for (CPaintManagerUI* pm : Managers())
        if (pm->m_pParentResourcePM == this)
            pm->m_pParentResourcePM = nullptr;
    RemoveAllTimers();
    DeleteDelayedCleanup();
    // The member is cleared before the delete, so that lookups made from the controls' destructors
    // find no tree instead of one half destroyed.
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
    // A control's destructor may have served a sent message that emptied a
    // list of this window: what it let go of is deleted here, with no loop left.
    DeleteDelayedCleanup();
    // Fonts and pictures go after the controls, whose destructors could still ask for them.
    RemoveAllFonts();
    if (m_DefaultFontInfo.hFont)
        pango_font_description_free(m_DefaultFontInfo.hFont);
    RemoveAllImages();
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName)
{
    m_sName = pstrName ? pstrName : L"";
    m_hWndPaint = hWnd;
}

// Only sets a flag; the layout runs in the next Paint. It does not ask for that paint, so a caller
// that wants the result soon must call Invalidate as well.
void CPaintManagerUI::NeedUpdate()
{
    m_bUpdateNeeded = true;
}

void CPaintManagerUI::Invalidate()
{
    if (m_hWndPaint)
        ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem)
{
    if (m_hWndPaint && !::IsRectEmpty(&rcItem))
        ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

SIZE CPaintManagerUI::GetClientSize() const
{
    // Zeroed first, so that a call that fills in nothing yields 0 by 0, which Paint takes as
    // nothing to draw.
    RECT rc{};
    ::GetClientRect(m_hWndPaint, &rc);
    return {rc.right - rc.left, rc.bottom - rc.top};
}

void CPaintManagerUI::SetInitSize(int cx, int cy)
{
    m_szInitWindowSize = {cx, cy};
    // The window is resized only until a root is attached. After that the size is merely
    // remembered, so reading a "size" attribute later does not undo the user's own sizing.
    if (!m_pRoot && m_hWndPaint)
        ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

CDuiString CPaintManagerUI::GetInstancePath()
{
    char buf[4096];
    // readlink writes no terminating zero, hence the byte held back here and the zero stored
    // below. On failure the result is the relative path "./".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return CDuiString(L"./");
    buf[n] = 0;
    std::wstring p = DuiFromUtf8(buf);
    // Keeps the last slash: for "/opt/app/bin" it is found at 8 and the first 9 characters,
    // "/opt/app/", remain.
    return CDuiString(p.substr(0, p.rfind(L'/') + 1));
}

// Unlike GetInstancePath, the result normally has no slash at its end. It is empty if the
// directory cannot be read or does not fit the buffer.
CDuiString CPaintManagerUI::GetCurrentPath()
{
    char buf[4096];
    if (!getcwd(buf, sizeof(buf)))
        return CDuiString();
    return CDuiString(DuiFromUtf8(buf));
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst)
{
    s_hInstance = hInst;
}

// Turns "skins\main" into "skins/main/". A null or empty path stays empty, which makes picture
// names relative to the working directory. Pictures already loaded do not change until
// ReloadImages runs.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath)
{
    std::wstring p = pStrPath ? pStrPath : L"";
    std::replace(p.begin(), p.end(), L'\\', L'/');
    if (!p.empty() && p.back() != L'/')
        p.push_back(L'/');
    s_sResourcePath = p;
}

void CPaintManagerUI::ReloadSkin()
{
    for (CPaintManagerUI* pm : Managers()) {
        pm->ReloadImages();
        pm->Invalidate();
    }
}

void CPaintManagerUI::MessageLoop()
{
    DuiRunLoopUntil(nullptr);
}

// Releases the pictures of the managers that still exist. Their fonts and controls stay until each
// manager's own destructor.
void CPaintManagerUI::Term()
{
    for (CPaintManagerUI* pm : Managers())
        pm->RemoveAllImages();
}

TFontInfo* CPaintManagerUI::GetDefaultFontInfo()
{
    return &m_DefaultFontInfo;
}

// Updates the record in place, so pointers from GetDefaultFontInfo stay valid, but the old hFont
// is freed: an HFONT copied out earlier must not be used after this call.
void CPaintManagerUI::SetDefaultFont(LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic)
{
    if (m_DefaultFontInfo.hFont)
        pango_font_description_free(m_DefaultFontInfo.hFont);
    m_DefaultFontInfo.hFont = MakeFont(name, nSize, bBold, bItalic);
    m_DefaultFontInfo.sFontName = name;
    m_DefaultFontInfo.iSize = nSize;
    m_DefaultFontInfo.bBold = bBold;
    m_DefaultFontInfo.bUnderline = bUnderline;
    m_DefaultFontInfo.bItalic = bItalic;
    FillMetrics(m_DefaultFontInfo);
}

// An id already in use is replaced and its old font freed, so handles to it die here. The manager
// owns the returned handle. Use ids from 0 up, because GetFontInfo answers negative ones with the
// default font.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic)
{
    RemoveFont(id);
    TFontInfo f;
    f.hFont = MakeFont(name, nSize, bBold, bItalic);
    f.sFontName = name;
    f.iSize = nSize;
    f.bBold = bBold;
    f.bUnderline = bUnderline;
    f.bItalic = bItalic;
    FillMetrics(f);
    m_aFonts[id] = f;
    return f.hFont;
}

HFONT CPaintManagerUI::GetFont(int id)
{
    return GetFontInfo(id)->hFont;
}

// Never returns null. It looks in this manager, then up the chain of parents, and ends with a
// default font. For an id that nobody knows, that is the default of the last manager in the chain,
// not of this one.
TFontInfo* CPaintManagerUI::GetFontInfo(int id)
{
    if (id < 0)
        return &m_DefaultFontInfo;
    auto it = m_aFonts.find(id);
    if (it != m_aFonts.end())
        return &it->second;
    if (m_pParentResourcePM && m_pParentResourcePM != this)
        return m_pParentResourcePM->GetFontInfo(id);
    return &m_DefaultFontInfo;
}

// Fonts by id, pictures and attribute lists are looked up in the parent on each request, while the
// default font and colours are copied now and do not follow later changes. Null only detaches and
// leaves the copied values. The parents must not form a ring, since lookups recurse along them and
// only a direct self-reference is turned into null here.
void CPaintManagerUI::UseParentResource(CPaintManagerUI* pm)
{
    m_pParentResourcePM = pm == this ? nullptr : pm;
    if (!m_pParentResourcePM)
        return;
    const TFontInfo* f = pm->GetDefaultFontInfo();
    SetDefaultFont(f->sFontName, f->iSize, f->bBold, f->bUnderline, f->bItalic);
    m_dwDefaultDisabledColor = pm->m_dwDefaultDisabledColor;
    m_dwDefaultFontColor = pm->m_dwDefaultFontColor;
    m_dwDefaultLinkFontColor = pm->m_dwDefaultLinkFontColor;
    m_dwDefaultLinkHoverFontColor = pm->m_dwDefaultLinkHoverFontColor;
    m_dwDefaultSelectedBkColor = pm->m_dwDefaultSelectedBkColor;
}

bool CPaintManagerUI::RemoveFont(int id)
{
    auto it = m_aFonts.find(id);
    if (it == m_aFonts.end())
        return false;
    pango_font_description_free(it->second.hFont);
    m_aFonts.erase(it);
    return true;
}

void CPaintManagerUI::RemoveAllFonts()
{
    for (auto& [id, f] : m_aFonts) {
        (void)id;
        pango_font_description_free(f.hFont);
    }
    m_aFonts.clear();
}

namespace {
// The same file with another mask colour is another picture.
std::wstring ImageKey(LPCTSTR bitmap, DWORD mask)
{
    // With mask 255 the key of "a.png" is that name, the character 1 and "255". With mask 0 it is
    // the bare name, so GetImage with a bare name finds only the unmasked picture.
    std::wstring key = bitmap;
    if (mask)
        key += L'\x01' + std::to_wstring(mask);
    return key;
}

std::wstring ResolveImagePath(LPCTSTR bitmap)
{
    std::wstring name = bitmap;
    // Accepts a table key as well as a plain name: the mask part is cut off at the character 1.
    // Without one, find returns npos and the whole name is kept.
    name = name.substr(0, name.find(L'\x01'));
    std::replace(name.begin(), name.end(), L'\\', L'/');
    // A name that starts with a slash, even one written as a backslash, is absolute and does not
    // get the resource path.
    if (!name.empty() && name[0] == L'/')
        return name;
    return std::wstring(CPaintManagerUI::GetResourcePath()) + name;
}
} // namespace

// Looks up an exact key here and then in the parents, and loads nothing. The picture belongs to
// the manager holding it, so the pointer is good only until that entry is replaced, reloaded or
// removed.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap)
{
    if (!bitmap)
        return nullptr;
    auto it = m_mImageHash.find(bitmap);
    if (it != m_mImageHash.end())
        return it->second.get();
    return m_pParentResourcePM ? m_pParentResourcePM->GetImage(bitmap) : nullptr;
}

// Loads on demand. A picture found in a parent is shared; otherwise it is loaded into this
// manager's own table. Failures are not remembered, so a missing file is tried again on every
// call.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask)
{
    if (!bitmap)
        return nullptr;
    if (const TImageInfo* img = GetImage(ImageKey(bitmap, mask).c_str()))
        return img;
    return AddImage(bitmap, type, mask);
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask)
{
    if (!bitmap || !*bitmap)
        return nullptr;
    // The file is loaded before the table is touched, so a failed load leaves an existing picture
    // under this key in place.
    TImageInfo* info = CRenderEngine::LoadImage(ResolveImagePath(bitmap).c_str(), type, mask);
    if (!info)
        return nullptr;
    auto& slot = m_mImageHash[ImageKey(bitmap, mask)];
    // release() hands the old picture over to FreeImage, so that the smart pointer does not delete
    // it as well.
    if (slot)
        CRenderEngine::FreeImage(slot.release());
    slot.reset(info);
    return info;
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight,
                                            bool bAlpha)
{
    if (!bitmap || !hBitmap)
        return nullptr;
    auto* info = new TImageInfo;
    // The table takes a reference of its own; the caller keeps its reference and still has to
    // release it.
    info->hBitmap = cairo_surface_reference(hBitmap);
    info->nX = iWidth;
    info->nY = iHeight;
    info->bAlpha = bAlpha;
    auto& slot = m_mImageHash[bitmap];
    if (slot)
        CRenderEngine::FreeImage(slot.release());
    slot.reset(info);
    return info;
}

// Works on this manager's table alone, never on a parent's. The key must match in full, so a bare
// name does not remove a picture loaded with a mask.
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap)
{
    auto it = m_mImageHash.find(bitmap);
    if (it == m_mImageHash.end())
        return false;
    CRenderEngine::FreeImage(it->second.release());
    m_mImageHash.erase(it);
    return true;
}

void CPaintManagerUI::RemoveAllImages()
{
    for (auto& [k, v] : m_mImageHash) {
        (void)k;
        CRenderEngine::FreeImage(v.release());
    }
    m_mImageHash.clear();
}

void CPaintManagerUI::ReloadImages()
{
    // Files are read again; pictures added from memory stay as they are.
    for (auto& [name, info] : m_mImageHash) {
        if (info->sResType == L"memory")
            continue;
        TImageInfo* fresh =
            CRenderEngine::LoadImage(ResolveImagePath(name.c_str()).c_str(), info->sResType, info->dwMask);
        // A file that cannot be read now leaves the old picture in use.
        if (!fresh)
            continue;
        // Pointers that GetImage gave out for this entry end here, so callers must look the
        // picture up again after a reload.
        CRenderEngine::FreeImage(info.release());
        info.reset(fresh);
    }
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR name, LPCTSTR list)
{
    m_DefaultAttrHash[name] = list;
}

// The text belongs to the table and lasts until that list is replaced or removed. The parents are
// asked next, and null means that no manager in the chain has a list for the name.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR name) const
{
    auto it = m_DefaultAttrHash.find(name);
    if (it != m_DefaultAttrHash.end())
        return it->second.c_str();
    return m_pParentResourcePM ? m_pParentResourcePM->GetDefaultAttributeList(name) : nullptr;
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR name)
{
    return m_DefaultAttrHash.erase(name) > 0;
}

// Makes pControl the root and takes ownership of it. Even with null, which returns false, the
// previous tree is put away.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl)
{
    // The focus goes first, while the old tree is still in place, so that the control losing it
    // hears of it in the usual way.
    SetFocus(nullptr);
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    if (m_pRoot) {
        DeleteDelayedCleanup();
        // The old root is queued rather than deleted, since the call may come from a handler of
        // one of its own controls.
        AddDelayedCleanup(m_pRoot);
    }
    m_pRoot = pControl;
    m_bUpdateNeeded = true;
    // Makes the next Paint send "windowinit" once for the new tree, after its first layout.
    m_bFirstLayout = true;
    m_bFocusNeeded = true;
    return InitControls(pControl);
}

namespace {
// Returning null makes FindControl visit the whole subtree, so the search serves here as a plain
// loop.
CControlUI* RegisterEach(CControlUI* c, LPVOID data)
{
    static_cast<CPaintManagerUI*>(data)->RegisterName(c);
    return nullptr;
}

CControlUI* ReapEach(CControlUI* c, LPVOID data)
{
    static_cast<CPaintManagerUI*>(data)->ReapObjects(c);
    return nullptr;
}
} // namespace

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent)
{
    if (!pControl)
        return false;
    // Without a given parent the control keeps the one it has. The names are registered
    // afterwards, over the whole subtree.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    pControl->FindControl(RegisterEach, this, UIFIND_ALL);
    return true;
}

// Files the control under its present name. It may be called again at any time: an unchanged name
// returns early, a changed one moves the control, and an empty or unlisted one takes it out.
void CPaintManagerUI::RegisterName(CControlUI* c)
{
    if (!c->m_bNameListed) {
        UnregisterName(c);
        return;
    }
    // One copy of the name, the table's key: a list of thousands of rows
    // registers five a row.
    CDuiString name = c->GetName();
    // m_nNameTables counts the managers' tables that hold this control. At zero there is nothing
    // to take out, and an empty name leaves nothing to add, so unnamed controls cost no lookup.
    if (c->m_nNameTables == 0 && name.IsEmpty())
        return;
    // A control in no table is not in this one.
    if (c->m_nNameTables > 0) {
        auto placed = m_mNamePlace.find(c);
        if (placed != m_mNamePlace.end()) {
            if (*placed->second.name == name)
                return;
            UnregisterName(c);
        }
    }
    if (name.IsEmpty())
        return;
    // The name is moved in only when the key is new. Namesakes share one list in order of
    // registration, and FindControl returns the first.
    auto named = m_mNameHash.try_emplace(std::move(name)).first;
    named->second.push_back(c);
    // Remembers the key's address and the place in the list, so that UnregisterName can take out
    // one of thousands of namesakes without searching. Both must stay valid while other controls
    // come and go.
    m_mNamePlace.emplace(c, NamePlace{&named->first, std::prev(named->second.end())});
    ++c->m_nNameTables;
}

void CPaintManagerUI::UnregisterName(CControlUI* c)
{
    if (c->m_nNameTables == 0)
        return;
    auto placed = m_mNamePlace.find(c);
    if (placed == m_mNamePlace.end())
        return;
    auto named = m_mNameHash.find(*placed->second.name);
    named->second.erase(placed->second.pos);
    // Empty lists are removed at once; FindControl relies on this when it calls front() without a
    // check.
    if (named->second.empty())
        m_mNameHash.erase(named);
    m_mNamePlace.erase(placed);
    --c->m_nNameTables;
}

void CPaintManagerUI::ReapTree(CControlUI* pControl)
{
    if (pControl)
        pControl->FindControl(ReapEach, this, UIFIND_ALL);
}

// Makes this manager forget one control, not its children, for which ReapTree exists. It must run
// before the control is deleted, or later events would reach freed memory.
void CPaintManagerUI::ReapObjects(CControlUI* pControl)
{
    if (!pControl)
        return;
    if (pControl == m_pEventKey)
        m_pEventKey = nullptr;
    if (pControl == m_pEventHover)
        m_pEventHover = nullptr;
    // EndHover rather than a plain null, so that the tip is also hidden and the hover timer
    // stopped.
    if (pControl == m_pToolTipControl)
        EndHover();
    if (pControl == m_pEventClick)
        m_pEventClick = nullptr;
    // The focus is dropped without the kill-focus event that SetFocus sends, because the control
    // is already on its way out.
    if (pControl == m_pFocus)
        m_pFocus = nullptr;
    KillTimer(pControl);
    UnregisterName(pControl);
    for (auto& [g, v] : m_mOptionGroup) {
        (void)g;
        // A group emptied here stays in the table as an empty list, whereas RemoveOptionGroup
        // deletes the group with its last member.
        v.erase(std::remove(v.begin(), v.end(), pControl), v.end());
    }
    m_aPostPaintControls.erase(
        std::remove(m_aPostPaintControls.begin(), m_aPostPaintControls.end(), pControl),
        m_aPostPaintControls.end());
    // Queued notifications from a control that is gone are dropped.
    std::lock_guard<std::mutex> lock(m_asyncMutex);
    m_aAsyncNotify.erase(std::remove_if(m_aAsyncNotify.begin(), m_aAsyncNotify.end(),
                                        [&](const TNotifyUI& n) { return n.pSender == pControl; }),
                         m_aAsyncNotify.end());
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR name, CControlUI* pControl)
{
    auto& v = m_mOptionGroup[name];
    if (std::find(v.begin(), v.end(), pControl) != v.end())
        return false;
    v.push_back(pControl);
    return true;
}

// Null for an unknown group. The pointer dies when RemoveOptionGroup takes out the last member, so
// do not hold it across such calls.
std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR name)
{
    auto it = m_mOptionGroup.find(name);
    return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR name, CControlUI* pControl)
{
    auto it = m_mOptionGroup.find(name);
    if (it == m_mOptionGroup.end())
        return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), pControl), v.end());
    if (v.empty())
        m_mOptionGroup.erase(it);
}

// Moves the focus inside the window: the old control gets its event and notification first, then
// the new one. Null just takes the focus away.
void CPaintManagerUI::SetFocus(CControlUI* pControl)
{
    if (pControl == m_pFocus)
        return;
    ControlCall call;
    HWND focusWnd = ::GetFocus();
    // The window itself must own the keyboard for the control to get keys. Windows with
    // WS_EX_NOACTIVATE are left out, since they must not take the focus from another window.
    if (pControl && focusWnd != m_hWndPaint && m_hWndPaint && !IsNoActivate())
        ::SetFocus(m_hWndPaint);
    if (m_pFocus) {
        CControlUI* old = m_pFocus;
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = DuiNow();
        // Cleared before the event, so that a handler that calls SetFocus does not make the old
        // control lose the focus a second time.
        m_pFocus = nullptr;
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    // A control that is hidden, disabled or managed elsewhere is refused. The old one has let go
    // by then, so the window ends up with no focused control.
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = DuiNow();
        m_pFocus->Event(event);
        // The handler may have given the focus away or removed the control, so the member is read
        // again.
        if (m_pFocus)
            SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
    }
}

bool CPaintManagerUI::IsNoActivate() const
{
    return m_hWndPaint && (::GetWindowLong(m_hWndPaint, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
}

// Sets the focus without events, notifications or the visibility and enabled checks of SetFocus.
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl)
{
    if (m_hWndPaint && !IsNoActivate())
        ::SetFocus(m_hWndPaint);
    m_pFocus = pControl;
    m_bFocusNeeded = false;
}

namespace {
struct TabInfo
{
    CControlUI* pFocus;
    CControlUI* pLast;
    bool bForward;
    bool bNextIsIt;
};
// One step of a walk in tree order. Going forward, the focused control raises bNextIsIt and the
// next tab stop is returned. Going backward, the last stop seen before the focused control is
// returned. With nothing focused, the first stop wins.
CControlUI* FindTab(CControlUI* c, LPVOID data)
{
    auto* info = static_cast<TabInfo*>(data);
    if (c == info->pFocus) {
        if (info->bForward)
            info->bNextIsIt = true;
        // Going backward from the first stop, pLast is still null, so the walk runs on and leaves
        // the last stop in pLast. With stops A, B, C and the focus on A, that is C.
        return info->bForward ? nullptr : info->pLast;
    }
    if (!(c->GetControlFlags() & UIFLAG_TABSTOP))
        return nullptr;
    info->pLast = c;
    if (info->bNextIsIt)
        return c;
    if (!info->pFocus)
        return c;
    return nullptr;
}
} // namespace

// Moves the focus to the next or previous tab stop and wraps round at both ends. True means only
// that there is a tree, not that the focus has moved.
bool CPaintManagerUI::SetNextTabControl(bool bForward)
{
    if (!m_pRoot)
        return false;
    // Layout first, so that hidden controls do not take the focus.
    if (!m_pFocus) {
        // Nothing focused yet: the first tab stop.
    }
    TabInfo info{m_pFocus, nullptr, bForward, false};
    CControlUI* next =
        m_pRoot->FindControl(FindTab, &info, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    if (!next) {
        if (bForward) {
            // Nothing follows the focused control, so a second walk that knows no focus finds the
            // first stop.
            TabInfo first{nullptr, nullptr, true, false};
            next = m_pRoot->FindControl(FindTab, &first, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
        } else {
            next = info.pLast;
        }
    }
    if (next && next != m_pFocus)
        SetFocus(next);
    return true;
}

// Controls choose their own timer ids, which may collide, so each pair of control and id gets a
// window timer id from a counter. With the counter at 6, two controls that both use id 1 get 7 and
// 8. Asking again for an existing pair only restarts it with the new period.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse)
{
    if (!pControl)
        return false;
    for (auto& t : m_aTimers) {
        if (t.pSender == pControl && t.nLocalID == nTimerID) {
            return ::SetTimer(m_hWndPaint, t.uWinTimer, uElapse, nullptr) != 0;
        }
    }
    UINT winId = ++m_uTimerID;
    if (!::SetTimer(m_hWndPaint, winId, uElapse, nullptr))
        return false;
    // Recorded only once the window timer runs, so the table holds no entry for a failed start.
    m_aTimers.push_back({pControl, nTimerID, winId});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID)
{
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            ::KillTimer(m_hWndPaint, it->uWinTimer);
            m_aTimers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops all the timers of one control. ReapObjects needs this, because a tick would otherwise be
// sent to a deleted control.
void CPaintManagerUI::KillTimer(CControlUI* pControl)
{
    for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
        if (it->pSender == pControl) {
            ::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_aTimers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers()
{
    for (auto& t : m_aTimers)
        ::KillTimer(m_hWndPaint, t.uWinTimer);
    m_aTimers.clear();
}

void CPaintManagerUI::SetCapture()
{
    ::SetCapture(m_hWndPaint);
    // Remembers that the capture was taken through this manager; WM_KILLFOCUS releases it only
    // then.
    m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture()
{
    ::ReleaseCapture();
    m_bMouseCapture = false;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* p)
{
    return AddOnce(m_aNotifiers, p);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p)
{
    return RemoveOnce(m_aNotifiers, p);
}

// Puts the replacement in the same place, so the order in which notifiers are called is kept.
// False if p is not listed or the replacement is null.
bool CPaintManagerUI::ReplaceNotifier(INotifyUI* p, INotifyUI* replacement)
{
    auto at = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), p);
    if (at == m_aNotifiers.end() || !replacement)
        return false;
    if (p == replacement)
        return true;
    // A replacement that is already listed is taken out first, or it would be called twice. That
    // shifts the entries, hence the second search: in A, B, C, replacing C by A gives B, C and
    // then B, A.
    RemoveOnce(m_aNotifiers, replacement);
    at = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), p);
    *at = replacement;
    return true;
}

// Delivers at once on the user-interface thread, first to the sender and then to the notifiers.
// With bAsync, or from a worker, it queues a copy for DeliverAsyncNotify. The mouse position and
// time are filled in here, so the caller's values are overwritten.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync)
{
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = DuiNow();
    if (Msg.pSender && Msg.sVirtualWnd.empty())
        Msg.sVirtualWnd = Msg.pSender->GetVirtualWnd();
    // From a worker the notification must wait for the user-interface thread.
    if (bAsync || !DuiIsUiThread()) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(m_asyncMutex);
            m_aAsyncNotify.push_back(Msg);
            // One posted message serves the whole queue, so only the first notification after a
            // delivery posts one.
            post = !m_bAsyncPosted;
            m_bAsyncPosted = true;
        }
        if (post && !::PostMessage(m_hWndPaint, WM_DUI_ASYNCNOTIFY, 0, 0)) {
            std::lock_guard<std::mutex> lock(m_asyncMutex);
            // With the flag down again, the next notification tries to post anew and brings along
            // what is still queued.
            m_bAsyncPosted = false;
        }
        return;
    }
    ControlCall call;
    if (Msg.pSender)
        Msg.pSender->OnNotify(&Msg);
    // Handlers may add or remove notifiers, so the loop runs over a copy. The test against the
    // live list skips those removed meanwhile, which may no longer exist.
    auto notifiers = m_aNotifiers;
    for (INotifyUI* n : notifiers) {
        if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) != m_aNotifiers.end())
            n->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync)
{
    TNotifyUI Msg;
    Msg.pSender = pControl;
    Msg.sType = pstrMessage;
    Msg.wParam = wParam;
    Msg.lParam = lParam;
    SendNotify(Msg, bAsync);
}

void CPaintManagerUI::DeliverAsyncNotify()
{
    // One at a time from the shared queue: a handler that destroys a control
    // also drops that control's queued notifications (ReapObjects).
    for (;;) {
        TNotifyUI Msg;
        {
            std::lock_guard<std::mutex> lock(m_asyncMutex);
            if (m_aAsyncNotify.empty()) {
                // Lowered under the same lock as the test for an empty queue. A worker's
                // notification is therefore either seen by this loop or finds the flag down and
                // posts a new message.
                m_bAsyncPosted = false;
                return;
            }
            Msg = m_aAsyncNotify.front();
            m_aAsyncNotify.erase(m_aAsyncNotify.begin());
        }
        // The lock is released by now, so handlers can queue more notifications; this loop
        // delivers those too.
        ControlCall call;
        if (Msg.pSender)
            Msg.pSender->OnNotify(&Msg);
        auto notifiers = m_aNotifiers;
        for (INotifyUI* n : notifiers)
            if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) != m_aNotifiers.end())
                n->Notify(Msg);
    }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p, bool bFirst)
{
    if (!bFirst)
        return AddOnce(m_aPreMessageFilters, p);
    // With bFirst a filter that is already listed moves to the front instead of being refused.
    RemoveOnce(m_aPreMessageFilters, p);
    m_aPreMessageFilters.insert(m_aPreMessageFilters.begin(), p);
    return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p)
{
    return RemoveOnce(m_aPreMessageFilters, p);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p)
{
    return AddOnce(m_aMessageFilters, p);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p)
{
    return RemoveOnce(m_aMessageFilters, p);
}

// Duplicates are not checked: a control added twice is painted twice and needs two calls to
// RemovePostPaint.
bool CPaintManagerUI::AddPostPaint(CControlUI* pControl)
{
    m_aPostPaintControls.push_back(pControl);
    return true;
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* pControl)
{
    return RemoveOnce(m_aPostPaintControls, pControl);
}

// Deletes the queued controls, whose destructors may queue more. Each round therefore works on a
// list of its own, and the loop goes on until nothing new has come.
void CPaintManagerUI::DeleteDelayedCleanup()
{
    while (!m_aDelayedCleanup.empty()) {
        auto doomed = std::move(m_aDelayedCleanup);
        m_aDelayedCleanup.clear();
        for (CControlUI* c : doomed)
            delete c;
    }
}

// Takes ownership of a control that is already out of its tree, and not null. Queue it once only,
// or it would be deleted twice. It is reaped now, so that no event reaches it while it waits, and
// deleted when the posted message arrives.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl)
{
    ReapTree(pControl);
    pControl->SetManager(this, nullptr, false);
    m_aDelayedCleanup.push_back(pControl);
    ::PostMessage(m_hWndPaint, WM_DUI_DELAYEDCLEANUP, 0, 0);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const
{
    if (!m_pRoot)
        return nullptr;
    return m_pRoot->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Uses the name table, so there is no walk through the tree. Among namesakes it returns the one
// registered first.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const
{
    if (!pstrName)
        return nullptr;
    auto it = m_mNameHash.find(pstrName);
    return it == m_mNameHash.end() ? nullptr : it->second.front();
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    return pParent->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Walks the subtree and compares names, so unlike the name table it also finds controls whose
// names are not listed. Without a parent it starts at the root.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent || !pstrName)
        return nullptr;
    return pParent->FindControl(FindByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

// iIndex counts from 0 in tree order, so 0 is the first control whose class name matches exactly.
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex)
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    ClassQuery q{pstrClass, iIndex, nullptr};
    return pParent->FindControl(FindByClass, &q, UIFIND_ALL);
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass)
{
    std::vector<CControlUI*> all;
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return all;
    ClassQuery q{pstrClass, 0, &all};
    pParent->FindControl(FindByClass, &q, UIFIND_ALL);
    return all;
}

WORD CPaintManagerUI::KeyState()
{
    WORD w = 0;
    if (::GetKeyState(VK_CONTROL) < 0)
        w |= MK_CONTROL;
    if (::GetKeyState(VK_SHIFT) < 0)
        w |= MK_SHIFT;
    if (::GetKeyState(VK_MENU) < 0)
        w |= 0x20; // MK_ALT
    return w;
}

// Wraps a call into a control's event handler; a null control is ignored. The handler may change
// the hover, click and focus pointers or remove controls, so callers read those members again
// afterwards.
void CPaintManagerUI::FireEvent(CControlUI* pControl, int type, POINT pt, WPARAM wParam, LPARAM lParam,
                                TCHAR ch)
{
    if (!pControl)
        return;
    TEventUI event;
    event.Type = type;
    event.pSender = pControl;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.chKey = ch;
    event.wKeyState = KeyState();
    event.dwTimestamp = DuiNow();
    ControlCall call;
    pControl->Event(event);
}

HWND CPaintManagerUI::GetToolTipWindow() const
{
    return m_pToolTip && m_pToolTipControl && m_pToolTip->IsShown() ? m_pToolTip->GetHWND() : nullptr;
}

CDuiString CPaintManagerUI::GetToolTipText() const
{
    return GetToolTipWindow() ? m_pToolTip->Label()->GetText() : CDuiString();
}

void CPaintManagerUI::PointerMoved()
{
    // A shown tooltip stays while the pointer is on its control.
    if (m_pToolTipControl && m_pToolTipControl == m_pEventHover)
        return;
    EndHover();
    // Each move to a new place starts the wait afresh, so the tip comes only when the pointer
    // rests. While a button is held there is none.
    if (!m_pEventClick)
        ::SetTimer(m_hWndPaint, kHoverTimer, kHoverTime, nullptr);
}

// Ends both the wait and a shown tip. The pop-up is only hidden and serves again for the next
// control.
void CPaintManagerUI::EndHover()
{
    if (m_hWndPaint)
        ::KillTimer(m_hWndPaint, kHoverTimer);
    m_pToolTipControl = nullptr;
    if (m_pToolTip)
        m_pToolTip->Hide();
}

void CPaintManagerUI::ShowToolTip(CControlUI* pControl, POINT pt)
{
    const CDuiString text = pControl->GetToolTip();
    if (text.IsEmpty() || !m_pRoot)
        return;
    // The pop-up and its label are made for the first tip and then reused. If Init fails nothing
    // is stored, and the next hover tries again.
    if (!m_pToolTip) {
        auto* label = new CLabelUI;
        label->SetBkColor(0xFFFFFFE1);
        label->SetBorderColor(0xFF767676);
        label->SetBorderSize(1);
        label->SetTextColor(0xFF202124);
        label->SetTextPadding({6, 3, 6, 3});
        auto tip = std::make_unique<CToolTipWnd>();
        if (!tip->Init(m_pRoot, label))
            return;
        m_pToolTip = std::move(tip);
    }
    CLabelUI* label = m_pToolTip->Label();
    // One line up to the control's tooltip width, wrapped beyond it.
    const int maxWidth = std::max(pControl->GetToolTipWidth(), 50);
    const RECT pad = label->GetTextPadding();
    // Wide enough not to limit the text, so that the measuring yields its natural width on a
    // single line.
    RECT line{0, 0, 9999, 9999};
    CRenderEngine::DrawText(nullptr, &m_pToolTip->GetPaintManager(), line, text, 0, -1,
                            DT_SINGLELINE | DT_CALCRECT);
    UINT style = DT_SINGLELINE | DT_VCENTER;
    SIZE size{line.right, line.bottom};
    if (size.cx > maxWidth) {
        RECT wrapped{0, 0, maxWidth, 9999};
        CRenderEngine::DrawText(nullptr, &m_pToolTip->GetPaintManager(), wrapped, text, 0, -1,
                                DT_WORDBREAK | DT_CALCRECT);
        size = {maxWidth, wrapped.bottom};
        style = DT_WORDBREAK;
    }
    label->SetTextStyle(style);
    label->SetText(text);
    // Adds the padding and one pixel of border on each side: a text of 80 by 16 needs a window of
    // 80+6+6+2 = 94 by 16+3+3+2 = 24.
    size.cx += pad.left + pad.right + 2;
    size.cy += pad.top + pad.bottom + 2;
    // Below the pointer, above it when there is no room below, inside the work area.
    POINT at = pt;
    ::ClientToScreen(m_hWndPaint, &at);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfo(::MonitorFromWindow(m_hWndPaint, MONITOR_DEFAULTTONEAREST), &mi);
    RECT rc{at.x, at.y + 20, at.x + size.cx, at.y + 20 + size.cy};
    // With the pointer at 700, a height of 24 and a work area down to 720, the tip would span 720
    // to 744. It is moved to 672 to 696, 4 above the pointer.
    if (rc.bottom > mi.rcWork.bottom)
        ::OffsetRect(&rc, 0, at.y - 4 - size.cy - rc.top);
    if (rc.right > mi.rcWork.right)
        ::OffsetRect(&rc, mi.rcWork.right - rc.right, 0);
    // Tested after the right edge, so a tip wider than the work area keeps the beginning of its
    // text in view.
    if (rc.left < mi.rcWork.left)
        ::OffsetRect(&rc, mi.rcWork.left - rc.left, 0);
    m_pToolTipControl = pControl;
    m_pToolTip->ShowAt(rc);
}

void CPaintManagerUI::SetHot(CControlUI* pNew, POINT pt)
{
    if (pNew == m_pEventHover)
        return;
    CControlUI* old = m_pEventHover;
    // Set before the leave event, so that a handler asking for the hot control sees the new state.
    // The handler may change it again, which is why the enter event is sent only if pNew is still
    // hot.
    m_pEventHover = pNew;
    if (old)
        FireEvent(old, UIEVENT_MOUSELEAVE, pt);
    if (pNew && pNew == m_pEventHover)
        FireEvent(pNew, UIEVENT_MOUSEENTER, pt);
}

// Applies one attribute of the window. Names must match exactly, and unknown ones are ignored.
// Neither pointer may be null.
void CPaintManagerUI::SetWindowAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"size") {
        SIZE sz = DuiParseSize(v);
        SetInitSize(sz.cx, sz.cy);
    } else if (name == L"sizebox") {
        SetSizeBox(DuiParseRect(v));
    } else if (name == L"caption") {
        SetCaptionRect(DuiParseRect(v));
    } else if (name == L"roundcorner") {
        SIZE sz = DuiParseSize(v);
        SetRoundCorner(sz.cx, sz.cy);
    } else if (name == L"mininfo") {
        SIZE sz = DuiParseSize(v);
        SetMinInfo(sz.cx, sz.cy);
    } else if (name == L"maxinfo") {
        SIZE sz = DuiParseSize(v);
        SetMaxInfo(sz.cx, sz.cy);
    } else if (name == L"alpha") {
        SetTransparent(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"bktrans") {
        SetBackgroundTransparent(DuiParseBool(v));
    } else if (name == L"disabledfontcolor") {
        SetDefaultDisabledColor(DuiParseColor(v));
    } else if (name == L"defaultfontcolor") {
        SetDefaultFontColor(DuiParseColor(v));
    } else if (name == L"linkfontcolor") {
        SetDefaultLinkFontColor(DuiParseColor(v));
    } else if (name == L"linkhoverfontcolor") {
        SetDefaultLinkHoverFontColor(DuiParseColor(v));
    } else if (name == L"selectedcolor") {
        SetDefaultSelectedBkColor(DuiParseColor(v));
    }
}

// The caller owns the surface; Paint keeps it until the client size changes or the manager is
// destroyed.
cairo_surface_t* INativeWindow::NewBuffer(int width, int height)
{
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

// Runs any pending layout, draws the damaged part into the window's surface and hands it on to be
// shown. Without a client area it returns early, and a pending layout stays pending.
void CPaintManagerUI::Paint(const RECT& rcPaint)
{
    SIZE sz = GetClientSize();
    if (sz.cx <= 0 || sz.cy <= 0)
        return;
    if (!m_surface || cairo_image_surface_get_width(m_surface) != sz.cx ||
        cairo_image_surface_get_height(m_surface) != sz.cy) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        INativeWindow* native = DuiGetNative(m_hWndPaint);
        m_surface = native ? native->NewBuffer(sz.cx, sz.cy)
                           : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sz.cx, sz.cy);
        // A new surface has no content, so the whole window must be laid out and drawn, whatever
        // rcPaint says.
        m_bUpdateNeeded = true;
    }
    RECT client{0, 0, sz.cx, sz.cy};
    RECT rc = rcPaint;
    if (m_bUpdateNeeded) {
        // Lowered before the layout, so that a request made during it is not lost but kept for the
        // next paint.
        m_bUpdateNeeded = false;
        if (m_pRoot)
            m_pRoot->SetPos(client, false);
        rc = client;
    }
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        // Sent after the first layout, so that handlers find the controls in their places, and
        // delivered at once rather than queued, so that their changes show in this very paint.
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        // "windowinit" handlers often change the tree; lay out again.
        if (m_bUpdateNeeded && m_pRoot) {
            m_bUpdateNeeded = false;
            m_pRoot->SetPos(client, false);
        }
        rc = client;
    }
#ifdef MAIL_ROAD_QUERY
    DuiRoadForgetTexts(this, rc);
#endif
    if (!::IntersectRect(&rc, &rc, &client))
        return;
    cairo_t* cr = cairo_create(m_surface);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_clip(cr);
    // Wipes the old pixels together with their alpha; drawing over them would let earlier frames
    // show through where the new one is translucent. The white ground follows only for opaque
    // windows.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (!m_bAlphaBackground) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    // Set only while controls draw, since the context is destroyed below.
    m_hDcPaint = cr;
    if (m_pRoot)
        m_pRoot->DoPaint(cr, rc);
    // These controls draw once more over the finished tree. The loop uses a copy, because drawing
    // may change the list.
    for (CControlUI* c : std::vector<CControlUI*>(m_aPostPaintControls))
        c->DoPostPaint(cr, rc);
    m_hDcPaint = nullptr;
    cairo_destroy(cr);
    // Finishes pending drawing before Present uses the pixels.
    cairo_surface_flush(m_surface);
    ++m_nPaintCount;
    if (INativeWindow* n = DuiGetNative(m_hWndPaint))
        n->Present(m_surface, rc);
}

// Asks the filters in order, over a copy because they may remove themselves, and stops at the
// first that handles the message. lRes is written only in that case.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    ControlCall call;
    auto filters = m_aPreMessageFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

// True means that the message is dealt with and lRes is its result; false leaves it to the
// window's own handling. Many cases return false even after events were sent, so false does not
// mean that nothing happened.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    if (!m_hWndPaint)
        return false;
    if (uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR || uMsg == WM_SYSKEYDOWN ||
        uMsg == WM_SYSKEYUP) {
        if (PreMessageHandler(uMsg, wParam, lParam, lRes))
            return true;
    }
    {
        // The inner block ends this count before the switch, so that the work below is not counted
        // as running inside a filter.
        ControlCall call;
        auto filters = m_aMessageFilters;
        for (IMessageFilterUI* f : filters) {
            bool handled = false;
            LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
            if (handled) {
                lRes = r;
                return true;
            }
        }
    }
    switch (uMsg) {
    case WM_DUI_ASYNCNOTIFY:
        DeliverAsyncNotify();
        return true;
    case WM_DUI_DELAYEDCLEANUP:
        DeleteDelayedCleanup();
        return true;
    case WM_CLOSE: {
        EndHover();
        // Hot and pushed controls hear that the mouse has gone.
        if (m_pEventHover) {
            FireEvent(m_pEventHover, UIEVENT_MOUSELEAVE, m_ptLastMousePos);
            m_pEventHover = nullptr;
        }
        if (m_pEventClick) {
            FireEvent(m_pEventClick, UIEVENT_BUTTONUP, m_ptLastMousePos);
            m_pEventClick = nullptr;
        }
        SetFocus(nullptr);
        // False, so that the window goes on to close as usual.
        return false;
    }
    case WM_PAINT: {
        // lParam may point to the damaged rectangle. Without it a huge one is used, which Paint
        // cuts down to the client area.
        RECT rc = lParam ? *reinterpret_cast<RECT*>(lParam) : RECT{0, 0, INT_MAX / 2, INT_MAX / 2};
        Paint(rc);
        lRes = 0;
        return true;
    }
    case WM_SIZE:
        if (m_pFocus)
            FireEvent(m_pFocus, UIEVENT_WINDOWSIZE, m_ptLastMousePos, wParam, lParam);
        if (m_pRoot)
            m_pRoot->NeedUpdate();
        m_bUpdateNeeded = true;
        Invalidate();
        return false;
    case WM_TIMER:
        if (wParam == kHoverTimer) {
            // The pointer rested: the window hears it, as a tracked window does.
            ::KillTimer(m_hWndPaint, kHoverTimer);
            if (!m_pEventClick)
                ::SendMessage(m_hWndPaint, WM_MOUSEHOVER, KeyState(),
                              MAKELPARAM(m_ptLastMousePos.x, m_ptLastMousePos.y));
            return true;
        }
        // A copy, as the handler may stop timers. A tick still queued for a timer that was killed
        // finds no entry here and is not sent to any control.
        for (auto& t : std::vector<TimerInfo>(m_aTimers)) {
            if (t.uWinTimer == wParam) {
                FireEvent(t.pSender, UIEVENT_TIMER, m_ptLastMousePos, t.nLocalID, lParam);
                return true;
            }
        }
        return false;
    case WM_MOUSEHOVER: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* c = m_pEventHover;
        if (!c || m_pEventClick)
            return false;
        FireEvent(c, UIEVENT_MOUSEHOVER, pt, wParam, lParam);
        // The handler may have moved the hover or removed the control, so the tip is shown only if
        // the control is still the hot one.
        if (c == m_pEventHover)
            ShowToolTip(c, pt);
        return false;
    }
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Only a real move restarts the hover time (lists resend the last place).
        const bool moved = pt.x != m_ptLastMousePos.x || pt.y != m_ptLastMousePos.y;
        m_ptLastMousePos = pt;
        CControlUI* pNew = FindControl(pt);
        if (pNew && pNew->GetManager() != this)
            pNew = nullptr;
        // While a control is pressed no other becomes hot: dragging from A onto B leaves A hot,
        // and B is entered with the first move after the release.
        if (!m_pEventClick || m_pEventClick == pNew)
            SetHot(pNew, pt);
        else if (m_pEventHover && m_pEventHover != m_pEventClick)
            SetHot(nullptr, pt);
        // A pressed control gets all the moves, even outside its area, so that dragging works.
        if (m_pEventClick)
            FireEvent(m_pEventClick, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
        else if (pNew) {
            FireEvent(pNew, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
            if (m_pEventHover == pNew && (pNew->GetControlFlags() & UIFLAG_SETCURSOR))
                FireEvent(pNew, UIEVENT_SETCURSOR, pt, wParam, lParam);
            else
                ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
        }
        if (moved)
            PointerMoved();
        return false;
    }
    case WM_MOUSELEAVE:
        EndHover();
        SetHot(nullptr, m_ptLastMousePos);
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        // A press ends the tooltip; the next one waits for the pointer to move.
        EndHover();
        // A pop-up that answers MA_NOACTIVATE leaves the focus where it is.
        LRESULT act = ::SendMessage(m_hWndPaint, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(m_hWndPaint),
                                    MAKELPARAM(HTCLIENT, uMsg));
        // A window that may not be activated still gets the click, but neither the window nor the
        // control takes the focus.
        bool activate = act != MA_NOACTIVATE && act != MA_NOACTIVATEANDEAT && !IsNoActivate();
        if (act == MA_ACTIVATEANDEAT || act == MA_NOACTIVATEANDEAT) {
            if (activate)
                ::SetFocus(m_hWndPaint);
            return true;
        }
        if (activate)
            ::SetFocus(m_hWndPaint);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        CControlUI* c = FindControl(pt);
        if (!c || c->GetManager() != this)
            return false;
        m_pEventClick = c;
        if (uMsg != WM_LBUTTONDBLCLK && activate)
            c->SetFocus();
        // Captured so that the release also arrives here when the pointer has left the window.
        SetCapture();
        int type = uMsg == WM_LBUTTONDOWN   ? UIEVENT_BUTTONDOWN
                   : uMsg == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN
                                            : UIEVENT_DBLCLICK;
        FireEvent(c, type, pt, wParam, lParam);
        return false;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        if (!m_pEventClick)
            return false;
        ReleaseCapture();
        CControlUI* c = m_pEventClick;
        // After a right release the pressed control is kept, because WM_CONTEXTMENU still needs it
        // and clears it there.
        if (uMsg == WM_LBUTTONUP) {
            m_pEventClick = nullptr;
            FireEvent(c, UIEVENT_BUTTONUP, pt, wParam, lParam);
        }
        return false;
    }
    // This message carries screen coordinates, unlike the button messages, so they are converted
    // first. Only a control that was pressed gets the event, with itself as wParam.
    case WM_CONTEXTMENU: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWndPaint, &pt);
        m_ptLastMousePos = pt;
        if (!m_pEventClick)
            return false;
        ReleaseCapture();
        CControlUI* c = m_pEventClick;
        m_pEventClick = nullptr;
        FireEvent(c, UIEVENT_CONTEXTMENU, pt, reinterpret_cast<WPARAM>(c), 0);
        return false;
    }
    case WM_MOUSEWHEEL: {
        EndHover();
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWndPaint, &pt);
        m_ptLastMousePos = pt;
        CControlUI* c = FindControl(pt);
        if (!c || c->GetManager() != this)
            return false;
        int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // One event per notch: a delta of 240 gives two, and a smaller step such as 30 still gives
        // one. The sign sets the direction.
        int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
        for (int i = 0; i < notches; ++i)
            FireEvent(c, UIEVENT_SCROLLWHEEL, pt, MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), lParam);
        // Let the window see the wheel too, as a handled message.
        lRes = 0;
        return true;
    }
    case WM_CHAR:
        if (!m_pFocus)
            return false;
        FireEvent(m_pFocus, UIEVENT_CHAR, m_ptLastMousePos, wParam, lParam, static_cast<TCHAR>(wParam));
        return false;
    case WM_KEYDOWN:
        EndHover();
        if (!m_pFocus) {
            if (wParam == VK_TAB) {
                // GetKeyState is negative while a key is down, so Tab alone goes forward and
                // Shift+Tab backward.
                SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
                return true;
            }
            return false;
        }
        // Remembered so that the key-up goes to the control that got the key-down, even if the
        // focus moves in between.
        m_pEventKey = m_pFocus;
        FireEvent(m_pFocus, UIEVENT_KEYDOWN, m_ptLastMousePos, wParam, lParam, static_cast<TCHAR>(wParam));
        // The handler may have had the control removed or the dialog replaced, which clears
        // m_pEventKey. Tab then leaves the focus alone.
        if (wParam == VK_TAB && m_pEventKey) {
            SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
            return true;
        }
        return false;
    case WM_KEYUP:
        if (!m_pEventKey)
            return false;
        FireEvent(m_pEventKey, UIEVENT_KEYUP, m_ptLastMousePos, wParam, lParam, static_cast<TCHAR>(wParam));
        m_pEventKey = nullptr;
        return false;
    // Gives up the mouse only. The focused control stays in m_pFocus, so it still gets the keys
    // once the window has the keyboard again.
    case WM_KILLFOCUS:
        if (m_bMouseCapture)
            ReleaseCapture();
        return false;
    default:
        break;
    }
    return false;
}

} // namespace DuiLib
