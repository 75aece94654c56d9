// The OLE drag and clipboard entry points over the toolkit: DoDragDrop runs
// the file drag of DuiDragFilesOut with the data object's file list, asking
// the drop source first; OleSetClipboard renders the object's file list (and
// text) onto the clipboard at once, so OleFlushClipboard has nothing left to do.
#pragma once

#include "platform/dui/WinUser.h"
#include "platform/win/Ole.h"

// The drag starts from the window holding the mouse capture (else the active
// one). DRAGDROP_S_CANCEL when the source cancels (Escape) or no file list
// can be had; DRAGDROP_S_DROP once the drag has been handed to the desktop.
HRESULT DoDragDrop(IDataObject* pDataObj, IDropSource* pDropSource, DWORD dwOKEffects, DWORD* pdwEffect);
HRESULT OleSetClipboard(IDataObject* pDataObj);
HRESULT OleFlushClipboard();
