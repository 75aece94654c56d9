/*
 * Counts COM initialisations per thread without starting anything; the OLE pair forwards to the
 * COM pair with the apartment-threaded model.
 */
#include "platform/win/Com.h"

namespace {

struct Apartment
{
    int model = -1; // -1 none
    int count = 0;
};

thread_local Apartment t_apartment;

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    const int model = (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    Apartment& a = t_apartment;
    if (a.count == 0) {
        a.model = model;
        a.count = 1;
        return S_OK;
    }
    if (a.model != model)
        return RPC_E_CHANGED_MODE;
    // S_FALSE is also counted and needs its own CoUninitialize; RPC_E_CHANGED_MODE is not, and
    // must not be paired.
    ++a.count;
    return S_FALSE;
}

void CoUninitialize()
{
    Apartment& a = t_apartment;
    if (a.count > 0 && --a.count == 0)
        a.model = -1;
}

HRESULT OleInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize()
{
    CoUninitialize();
}
