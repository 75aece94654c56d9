/*
 * Holds the process-wide texts and the replaceable message box, whose function sits behind its own
 * mutex because threads other than the one setting it may call it.
 */
#include "cloud/service/UlverinState.h"

#include "platform/dui/Dialogs.h"

#include <mutex>

std::wstring g_strAccountTempDir;
std::wstring g_strSortColumn;
std::wstring g_strCurrentAccountName;
std::wstring g_strDataDriveLetter;
std::map<int, std::wstring> g_UlverinTextTable;

namespace {
std::mutex g_boxLock;
UlverinMessageBoxFn g_box;
} // namespace

std::wstring UlverinText(int id)
{
    // A lookup through find adds no entry for a missing id.
    auto it = g_UlverinTextTable.find(id);
    return it == g_UlverinTextTable.end() ? std::wstring() : it->second;
}

void SetUlverinMessageBox(UlverinMessageBoxFn box)
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    g_box = std::move(box);
}

int UlverinMessageBox(const std::wstring& caption, HWND parent, const std::wstring& text, int type)
{
    // Calling a copy frees the lock before the box opens; otherwise SetUlverinMessageBox would
    // block until the user answered.
    UlverinMessageBoxFn box;
    {
        std::lock_guard<std::mutex> hold(g_boxLock);
        box = g_box;
    }
    if (box)
        return box(caption, parent, text, type);
    return MessageBoxW(parent, text.c_str(), caption.c_str(), static_cast<UINT>(type));
}
