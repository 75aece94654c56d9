// Files dropped on a window that accepts them (WS_EX_ACCEPTFILES or
// DragAcceptFiles) arrive as WM_DROPFILES with an HDROP in wParam, read with
// DragQueryFile and freed by DragFinish, as the window procedures expect.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>
#include <vector>

struct HDROP__;
typedef HDROP__* HDROP;

// index 0xFFFFFFFF gives the count; a null buffer gives the length of the
// name (without NUL); otherwise copies at most cch-1 characters and the NUL.
UINT DragQueryFileW(HDROP hDrop, UINT index, LPWSTR buf, UINT cch);
inline UINT DragQueryFile(HDROP hDrop, UINT index, LPWSTR buf, UINT cch)
{
    return DragQueryFileW(hDrop, index, buf, cch);
}
BOOL DragQueryPoint(HDROP hDrop, LPPOINT pt);
void DragFinish(HDROP hDrop);
void DragAcceptFiles(HWND hWnd, BOOL accept);

namespace DuiLib {

// Called by the backends: posts WM_DROPFILES to a window that accepts files;
// false (nothing posted) otherwise. pt in client coordinates.
bool DuiDeliverDroppedFiles(HWND hWnd, const std::vector<std::wstring>& files, POINT pt);

// Drags files (attachments, mails saved as .eml) out of hWnd as a file list;
// call while the mouse button is down.
bool DuiDragFilesOut(HWND hWnd, const std::vector<std::wstring>& files);
// A drag out of hWnd is over a target that takes it (letting go drops).
bool DuiFileDragAccepted(HWND hWnd);

namespace Offscreen {
// The files of the last drag out of any window.
const std::vector<std::wstring>& LastDraggedFiles();
// Files dropped by a synthetic drag from outside at x, y.
bool DropFiles(HWND hWnd, const std::vector<std::wstring>& files, int x, int y);
} // namespace Offscreen

} // namespace DuiLib
