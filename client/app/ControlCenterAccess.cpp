/*
 * Holds the installed control center in an atomic pointer, without owning it.
 */
#include "client/app/ControlCenterAccess.h"

#include <atomic>

namespace {
std::atomic<IControlCenter*> g_center{nullptr};
}

void SetControlCenter(IControlCenter* center)
{
    g_center.store(center);
}

IControlCenter* GetControlCenter()
{
    return g_center.load();
}
