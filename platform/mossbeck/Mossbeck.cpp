/*
 * Remembers one window handle in an atomic: SetHook replaces it, RemoveHook clears it,
 * MossbeckHookedWindow reads it.
 */
#include "platform/mossbeck/Mossbeck.h"

#include <atomic>

namespace {
std::atomic<HWND> gHooked{nullptr};
}

extern "C" int SetHook(HWND hWnd)
{
    if (!hWnd)
        return 1;
    gHooked = hWnd;
    return 0;
}

extern "C" void RemoveHook()
{
    gHooked = nullptr;
}

HWND MossbeckHookedWindow()
{
    return gHooked;
}
