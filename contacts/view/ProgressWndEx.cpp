/*
 * Puts the given text in the layout's control named title, if present.
 */
#include "contacts/view/ProgressWndEx.h"

namespace ZennortContactDll {

void CProgressWndEx::SetTitle(const wchar_t* text)
{
    if (DuiLib::CControlUI* title = m_PaintManager.FindControl(L"title"))
        title->SetText(text);
}

} // namespace ZennortContactDll
