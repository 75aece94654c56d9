// The engine's UI side makes a GL display in this process whatever its
// views' drawing policy: to read the GPU's vendor and whether page buffers
// can come as DMA-BUFs, for a GTK GL context, and to find the render node it
// names to its page process. That maps Mesa's driver and LLVM, about 50 MB of
// the program's resident pages, for views that draw in software. Two of the
// engine's switches skip all of it: no DMA-BUF renderer (a page drawn in
// software comes as shared-memory bitmaps) and the render node given (the
// page process opens none while it draws in software). The engine reads them
// once for the process, when the first view is made and when its page
// process starts; a switch the user set is left as it is.
#include "platform/web/view/EngineSwitches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace DuiLib {

namespace {

char kNoDmaBufRenderer[] = "WEBKIT_DISABLE_DMABUF_RENDERER=1";
char kNoRenderNode[] = "WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null";

// The entries put in, until they are dropped.
std::vector<char*>& Added()
{
    static std::vector<char*> added;
    return added;
}

// The environment replaced with one store: other threads may be in getenv,
// and setenv would move or free the array under them. The replaced arrays
// are kept for the process (two of them, a few hundred bytes).
void PutEnvironment(std::vector<char*> entries)
{
    entries.push_back(nullptr);
    char** next = new char*[entries.size()];
    std::copy(entries.begin(), entries.end(), next);
    __atomic_store_n(&environ, next, __ATOMIC_RELEASE);
}

std::vector<char*> Environment()
{
    std::vector<char*> entries;
    for (char** e = environ; e && *e; ++e)
        entries.push_back(*e);
    return entries;
}

} // namespace

void SetSoftwareDrawingSwitches()
{
    static bool set = false;
    if (set)
        return;
    set = true;
    std::vector<char*> entries = Environment();
    for (char* entry : {kNoDmaBufRenderer, kNoRenderNode}) {
        const std::string name(entry, std::strchr(entry, '=') - entry);
        if (std::getenv(name.c_str()))
            continue;
        entries.push_back(entry);
        Added().push_back(entry);
    }
    if (!Added().empty())
        PutEnvironment(std::move(entries));
}

void DropSoftwareDrawingSwitches()
{
    if (Added().empty())
        return;
    std::vector<char*> entries = Environment();
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](char* e) { return std::find(Added().begin(), Added().end(), e) != Added().end(); }),
        entries.end());
    Added().clear();
    PutEnvironment(std::move(entries));
}

} // namespace DuiLib
