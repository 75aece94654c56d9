/*
 * Passes dropped files to a window as a posted WM_DROPFILES message whose HDROP is a heap object,
 * and hands files dragged out of a window to its native window. Delivery checks that the window
 * accepts files, allocates the HDROP and posts it; the receiver reads it with the query functions
 * and must end with DragFinish, which deletes it. Offscreen, an outward drag is only remembered,
 * and a synthetic drop takes the same delivery path as a real one.
 */
#include "platform/dui/DragDrop.h"

#include "platform/dui/WindowSystemInternal.h"

#include <algorithm>

struct HDROP__
{
    std::vector<std::wstring> files;
    POINT pt;
};

UINT DragQueryFileW(HDROP hDrop, UINT index, LPWSTR buf, UINT cch)
{
    if (!hDrop)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(hDrop->files.size());
    if (index >= hDrop->files.size())
        return 0;
    const std::wstring& f = hDrop->files[index];
    if (!buf)
        return static_cast<UINT>(f.size());
    if (cch == 0)
        return 0;
    // One place is kept for the NUL: with cch 4, "report" gives n = 3, so "rep" is copied and
    // buf[3] ends it.
    UINT n = std::min<UINT>(cch - 1, static_cast<UINT>(f.size()));
    std::copy(f.begin(), f.begin() + n, buf);
    buf[n] = L'\0';
    return n;
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT pt)
{
    if (!hDrop || !pt)
        return FALSE;
    *pt = hDrop->pt;
    return TRUE;
}

void DragFinish(HDROP hDrop)
{
    delete hDrop;
}

void DragAcceptFiles(HWND hWnd, BOOL accept)
{
    LONG ex = GetWindowLong(hWnd, GWL_EXSTYLE);
    ex = accept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES)) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES));
    SetWindowLong(hWnd, GWL_EXSTYLE, ex);
}

namespace DuiLib {

bool DuiDeliverDroppedFiles(HWND hWnd, const std::vector<std::wstring>& files, POINT pt)
{
    if (files.empty() || !IsWindow(hWnd) || !(GetWindowLong(hWnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        return false;
    auto* drop = new HDROP__{files, pt};
    // Once posted, the drop belongs to the receiver of the message; when posting fails nobody else
    // will free it, so it is deleted here.
    if (!PostMessage(hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        delete drop;
        return false;
    }
    return true;
}

namespace {
std::vector<std::wstring>& Dragged()
{
    static std::vector<std::wstring> files;
    return files;
}
} // namespace

bool DuiDragFilesOut(HWND hWnd, const std::vector<std::wstring>& files)
{
    INativeWindow* n = DuiGetNative(hWnd);
    if (!n || files.empty())
        return false;
    if (GetBackend()->IsOffscreen()) {
        Dragged() = files;
        return true;
    }
    return n->BeginFileDrag(files);
}

bool DuiFileDragAccepted(HWND hWnd)
{
    INativeWindow* n = DuiGetNative(hWnd);
    return n && n->FileDragAccepted();
}

const std::vector<std::wstring>& Offscreen::LastDraggedFiles()
{
    return Dragged();
}

bool Offscreen::DropFiles(HWND hWnd, const std::vector<std::wstring>& files, int x, int y)
{
    return DuiDeliverDroppedFiles(hWnd, files, {x, y});
}

} // namespace DuiLib
