#include "look/TextCheck.h"

#include "common/StringConversion.h"
#include "platform/dui/UICombo.h"
#include "platform/dui/UIEdit.h"
#include "platform/dui/UILabel.h"
#include "platform/dui/UIMenu.h"
#include "platform/dui/UIRender.h"

#include <algorithm>
#include <cwctype>

using namespace DuiLib;

namespace look_test {

namespace {

// Latin words a Chinese text may hold: the products' and the protocols'
// names (the secure mail's and its reader program's too), units and the
// language menu's own two entries.
const wchar_t* const kNames[] = {L"Zennort", L"IMAP",    L"POP3",
                                 L"POP",     L"SMTP",    L"SSL",
                                 L"TLS",     L"SM9",     L"SM2",
                                 L"ID",      L"UID",     L"EN",
                                 L"CH",      L"KB",      L"MB",
                                 L"GB",      L"TB",      L"URL",
                                 L"Ctrl",    L"Shift",   L"Del",
                                 L"Duva",    L"ziz",     L"Oskelund",
                                 L"EML",     L"Hollisk", L"Feldspire_Hollisk_Reader"};

bool IsChineseScript(wchar_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x3000 && c <= 0x303F);
}

bool IsLatinLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// A run of letters, digits and the characters of addresses and file names.
bool InToken(wchar_t c)
{
    return IsLatinLetter(c) || (c >= L'0' && c <= L'9') || std::wcschr(L"@._-+:/%#&=?~", c) != nullptr;
}

bool AllowedToken(const std::wstring& token)
{
    std::wstring word = token;
    while (!word.empty() && std::wcschr(L".:-/_+", word.back()))
        word.pop_back();
    while (!word.empty() && std::wcschr(L".:-/_+", word.front()))
        word.erase(word.begin());
    // A shortcut ("Ctrl+X"): each key by itself.
    if (const size_t plus = word.find(L'+'); plus != std::wstring::npos)
        return AllowedToken(word.substr(0, plus)) && AllowedToken(word.substr(plus + 1));
    int letters = 0;
    for (wchar_t c : word)
        letters += IsLatinLetter(c);
    if (letters <= 1)
        return true; // numbers, single letters (a key, a drive)
    if (word.find(L'@') != std::wstring::npos || word.find(L"://") != std::wstring::npos ||
        word.rfind(L"www.", 0) == 0)
        return true; // an address
    const size_t dot = word.find(L'.');
    if (dot != std::wstring::npos && dot > 0 && dot + 1 < word.size())
        return true; // a host or a file name
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const wchar_t* n) { return word == n; });
}

// The box a control's text is drawn in: its place less the text padding,
// cut by every container above it and by the window.
RECT ShownBox(CControlUI* c, RECT box, const RECT& client)
{
    for (CControlUI* p = c->GetParent(); p; p = p->GetParent()) {
        const RECT pos = p->GetPos();
        RECT cut{};
        if (!::IntersectRect(&cut, &box, &pos))
            return RECT{0, 0, 0, 0};
        box = cut;
    }
    RECT cut{};
    if (!::IntersectRect(&cut, &box, &client))
        return RECT{0, 0, 0, 0};
    return cut;
}

bool ShownAtAll(CControlUI* c)
{
    for (CControlUI* p = c; p; p = p->GetParent())
        if (!p->IsVisible())
            return false;
    return true;
}

SIZE Need(CPaintManagerUI& pm, const std::wstring& text, int font, UINT style, bool html, int width)
{
    // The whole text: no ellipsis, and one line unless the control wraps.
    style &= ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS | DT_CENTER | DT_RIGHT | DT_VCENTER |
               DT_BOTTOM);
    const bool wraps = (style & DT_WORDBREAK) && !(style & DT_SINGLELINE);
    RECT rc{0, 0, wraps ? std::max(width, 1) : 9999, 9999};
    if (html) {
        int links = 0;
        CRenderEngine::DrawHtmlText(nullptr, &pm, rc, text.c_str(), 0, nullptr, nullptr, links,
                                    style | DT_CALCRECT);
    } else {
        CRenderEngine::DrawText(nullptr, &pm, rc, text.c_str(), 0, font, style | DT_CALCRECT);
    }
    return {rc.right - rc.left, rc.bottom - rc.top};
}

struct Shown
{
    CControlUI* control;
    std::wstring text;
    RECT box; // where the text is drawn, before the containers cut it
    int font;
    UINT style;
    bool html;
    bool data; // the user's or a server's text, not the program's
    // A list's or a tree's row: it may be cut, but then it ends with the
    // ellipsis and its whole text is its tooltip.
    bool row = false;
};

// The texts a control draws and where, as its painting does.
std::vector<Shown> TextsOf(CControlUI* c, const CheckOptions& options)
{
    std::vector<Shown> out;
    const std::wstring name = c->GetName().GetData();
    const bool dataControl = std::find(options.dataControls.begin(), options.dataControls.end(), name) !=
                             options.dataControls.end();
    auto inner = [](RECT rc, const RECT& pad) {
        rc.left += pad.left;
        rc.right -= pad.right;
        rc.top += pad.top;
        rc.bottom -= pad.bottom;
        return rc;
    };
    if (auto* edit = dynamic_cast<CEditUI*>(c)) {
        const RECT rc = inner(edit->GetPos(), edit->GetTextPadding());
        const UINT style = edit->IsMultiLine() ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
        if (edit->IsShowingTip())
            out.push_back({c, edit->GetTipValue().GetData(), rc, edit->GetFont(), style, false, false});
        else if (!edit->GetText().IsEmpty() && !edit->IsPasswordMode())
            out.push_back({c, edit->GetText().GetData(), rc, edit->GetFont(), style, false, true});
        return out;
    }
    if (auto* combo = dynamic_cast<CComboUI*>(c)) {
        if (!combo->GetText().IsEmpty())
            out.push_back({c, combo->GetText().GetData(), inner(combo->GetPos(), combo->GetTextPadding()), -1,
                           DT_SINGLELINE | combo->GetItemTextStyle(), false, dataControl});
        return out;
    }
    // A drop-down's and a menu's entries are the program's choices (other
    // list rows are data).
    if (auto* entry = dynamic_cast<CListLabelElementUI*>(c)) {
        auto* combo = entry->GetOwner() ? dynamic_cast<CComboUI*>(entry->GetOwner()) : nullptr;
        auto* menu = entry->GetOwner() ? dynamic_cast<CListUI*>(entry->GetOwner()) : nullptr;
        if (menu && std::find(options.menuLists.begin(), options.menuLists.end(),
                              std::wstring(menu->GetName().GetData())) == options.menuLists.end())
            menu = nullptr;
        const TListInfoUI* info = combo ? combo->GetListInfo() : menu ? menu->GetListInfo() : nullptr;
        if (info && !entry->GetText().IsEmpty()) {
            CControlUI* owner = combo ? static_cast<CControlUI*>(combo) : menu;
            const bool data =
                std::find(options.dataControls.begin(), options.dataControls.end(),
                          std::wstring(owner->GetName().GetData())) != options.dataControls.end();
            out.push_back({c, entry->GetText().GetData(), inner(entry->GetPos(), info->rcTextPadding),
                           info->nFont, DT_SINGLELINE | info->uTextStyle, info->bShowHtml, data});
        } else if (auto* list = entry->GetOwner() ? dynamic_cast<CListUI*>(entry->GetOwner()) : nullptr;
                   list && !dynamic_cast<CListTextElementUI*>(c) && !entry->GetText().IsEmpty()) {
            // A data row, drawn as the row's painting draws it.
            info = list->GetListInfo();
            out.push_back({c, entry->GetText().GetData(), inner(entry->GetPos(), info->rcTextPadding),
                           info->nFont, DT_SINGLELINE | info->uTextStyle, info->bShowHtml, true, true});
        }
        return out;
    }
    if (auto* item = dynamic_cast<CMenuElementUI*>(c)) {
        if (!item->IsSeparator() && !item->GetText().IsEmpty())
            out.push_back({c, item->GetText().GetData(), item->GetPos(), -1, DT_SINGLELINE | DT_VCENTER,
                           false, dataControl});
        return out;
    }
    auto* label = dynamic_cast<CLabelUI*>(c);
    if (!label || label->GetText().IsEmpty())
        return out;
    RECT pad = label->GetTextPadding();
    UINT style = label->GetTextStyle();
    // A check box without pictures keeps its text clear of the box it draws.
    if (auto* check = dynamic_cast<CCheckBoxUI*>(c))
        if (!*check->GetNormalImage() && !*check->GetSelectedImage() && pad.left < 20) {
            pad.left = 22;
            style = (style & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
        }
    out.push_back({c, label->GetText().GetData(), inner(label->GetPos(), pad), label->GetFont(), style,
                   label->IsShowHtml(), dataControl});
    return out;
}

CControlUI* Collect(CControlUI* c, LPVOID data)
{
    static_cast<std::vector<CControlUI*>*>(data)->push_back(c);
    return nullptr;
}

std::wstring Plain(const std::wstring& text, bool html)
{
    if (!html)
        return text;
    // Markup tags are no visible text.
    std::wstring out;
    bool inTag = false;
    for (wchar_t c : text) {
        if (c == L'<' || c == L'{')
            inTag = true;
        else if (c == L'>' || c == L'}')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

// Without the blanks that indent a tree's row.
std::wstring Trimmed(std::wstring text)
{
    const size_t first = text.find_first_not_of(L" \t\n");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t\n") - first + 1);
}

} // namespace

std::string Describe(const Finding& f)
{
    return f.window + " | " + f.control + " | \"" + WideToUtf8(f.text) + "\" | " + f.what;
}

std::string LanguageFault(const std::wstring& text, int language)
{
    if (language == 1) {
        for (wchar_t c : text)
            if (IsChineseScript(c))
                return "Chinese script in English";
        return {};
    }
    for (size_t i = 0; i < text.size();) {
        if (!InToken(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && InToken(text[end]))
            ++end;
        const std::wstring token = text.substr(i, end - i);
        if (!AllowedToken(token))
            return "Latin word \"" + WideToUtf8(token) + "\" in Chinese";
        i = end;
    }
    return {};
}

std::vector<Finding> CheckWindow(CPaintManagerUI& pm, const std::string& window, int language,
                                 const CheckOptions& options, int* texts)
{
    std::vector<Finding> found;
    HWND h = pm.GetPaintWindow();
    // A window without an owner has a taskbar entry, which shows its title.
    // An owned window's title shows only in the desktop's window lists; the
    // Latin class-like names some carry are no text of either language, but
    // Chinese there is still wrong in English.
    wchar_t title[512] = {};
    GetWindowText(h, title, 512);
    if (!GetParent(h) || language == 1)
        if (std::string fault = LanguageFault(title, language); !fault.empty())
            found.push_back({window, "(window title)", title, fault});

    std::vector<CControlUI*> all;
    if (CControlUI* root = pm.GetRoot())
        root->FindControl(Collect, &all, UIFIND_ALL);
    RECT client{};
    GetClientRect(h, &client);
    for (CControlUI* c : all) {
        if (!ShownAtAll(c))
            continue;
        for (const Shown& s : TextsOf(c, options)) {
            const RECT box = ShownBox(c, s.box, client);
            const int w = box.right - box.left, hgt = box.bottom - box.top;
            if (w <= 0 || hgt <= 0)
                continue; // scrolled away or outside the window: not drawn
            if (texts)
                ++*texts;
            std::string name = WideToUtf8(c->GetName().GetData());
            if (name.empty())
                name = std::string("(") + WideToUtf8(c->GetClass()) + ")";
            const SIZE need = Need(pm, s.text, s.font, s.style, s.html, s.box.right - s.box.left);
            if (s.row) {
                // Only a text that runs past what is shown is cut; a row
                // scrolled half out of sight is not.
                if (s.box.left + need.cx > box.right + 1) {
                    const std::string size = std::to_string(need.cx) + " in " + std::to_string(w);
                    // The ellipsis ends the row's own box: a container
                    // cutting the row hides it.
                    const bool ellipsis =
                        (s.style & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) &&
                        s.box.right <= box.right + 1;
                    const std::wstring tip = c->GetToolTip().GetData();
                    if (!ellipsis)
                        found.push_back({window, name, s.text, "row cut without an ellipsis: needs " + size});
                    else if (tip != Trimmed(Plain(s.text, s.html)))
                        found.push_back({window, name, s.text,
                                         "row cut without its whole text as tooltip (\"" + WideToUtf8(tip) +
                                             "\"): needs " + size});
                }
                continue;
            }
            // One pixel for pango's rounding; a line may lose a little of its
            // leading but no more than a quarter of its height.
            if (need.cx > w + 1 || need.cy * 3 > hgt * 4)
                found.push_back({window, name, s.text,
                                 "cut: needs " + std::to_string(need.cx) + "x" + std::to_string(need.cy) +
                                     ", has " + std::to_string(w) + "x" + std::to_string(hgt)});
            if (s.data)
                continue;
            if (std::string fault = LanguageFault(Plain(s.text, s.html), language); !fault.empty())
                found.push_back({window, name, s.text, fault});
        }
    }
    return found;
}

std::vector<Finding> WithoutKnown(const std::vector<Finding>& found, const std::vector<KnownException>& known)
{
    std::vector<Finding> out;
    for (const Finding& f : found) {
        const bool covered = std::any_of(known.begin(), known.end(), [&](const KnownException& k) {
            return (!*k.window || f.window.find(k.window) != std::string::npos) &&
                   (!*k.control || f.control == k.control);
        });
        if (!covered)
            out.push_back(f);
    }
    return out;
}

} // namespace look_test
