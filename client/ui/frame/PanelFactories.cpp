// Stand-ins of the panel libraries' factories: no panel yet. Each goes when
// its library exports the real one.
#include "client/ui/frame/Panels.h"

CUlverinWnd* GetUlverinWnd(DuiLib::CPaintManagerUI*, HWND, const std::wstring&, int&)
{
    return nullptr;
}

CContactMainWnd* ZennortContactDll::GetContactMainWnd(DuiLib::CPaintManagerUI*, int&)
{
    return nullptr;
}
