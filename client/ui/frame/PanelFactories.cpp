// Stand-ins of the panel libraries' factories: no panel yet. Each goes when
// its library exports the real one (the contacts library's has).
#include "client/ui/frame/Panels.h"

CWndTamsick* GetTamsickWnd(DuiLib::CPaintManagerUI*, HWND, int&)
{
    return nullptr;
}
