/*
 * Runs OLE drags and clipboard writes by pulling the data out of the data object first, then
 * passing plain values to the toolkit. Both paths read the file list through the same CF_HDROP
 * helper. A drag asks the drop source once before it starts and is not steered by it afterwards,
 * while a clipboard write copies files and text at once and keeps no reference to the object.
 */
#include "platform/dui/OleDragDrop.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/DragDrop.h"

namespace {

bool GetGlobal(IDataObject* data, CLIPFORMAT format, std::string& bytes)
{
    FORMATETC fe = MakeFormatEtc(format, TYMED_HGLOBAL);
    STGMEDIUM medium;
    if (!data || data->GetData(&fe, &medium) != S_OK)
        return false;
    bool ok = medium.tymed == TYMED_HGLOBAL && medium.hGlobal;
    // The whole block is copied, including a terminator and whatever follows it, so callers must
    // find the end of the data themselves.
    if (ok)
        bytes.assign(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
    ReleaseStgMedium(&medium);
    return ok;
}

std::vector<std::wstring> FilesOf(IDataObject* data)
{
    std::string block;
    return GetGlobal(data, CF_HDROP, block) ? ReadDropFiles(block.data(), block.size())
                                            : std::vector<std::wstring>();
}

} // namespace

HRESULT DoDragDrop(IDataObject* pDataObj, IDropSource* pDropSource, DWORD dwOKEffects, DWORD* pdwEffect)
{
    if (pdwEffect)
        *pdwEffect = DROPEFFECT_NONE;
    if (!pDataObj || !pDropSource)
        return E_INVALIDARG;
    HWND window = ::GetCapture();
    // A held capture is taken as the sign that the left button is down; without one the source is
    // told that no button is pressed.
    const DWORD keys = window ? MK_LBUTTON : 0;
    if (!window)
        window = ::GetActiveWindow();
    const BOOL escape = ::GetKeyState(VK_ESCAPE) < 0 ? TRUE : FALSE;
    if (pDropSource->QueryContinueDrag(escape, keys) == DRAGDROP_S_CANCEL)
        return DRAGDROP_S_CANCEL;
    const std::vector<std::wstring> files = FilesOf(pDataObj);
    // From here the desktop runs the drag: Escape cancels it, releasing the button drops.
    if (files.empty() || !DuiLib::DuiDragFilesOut(window, files))
        return DRAGDROP_S_CANCEL;
    // Copy wins when the caller allows both: copy and move together report DROPEFFECT_COPY, and
    // move is reported only without copy.
    if (pdwEffect)
        *pdwEffect = (dwOKEffects & DROPEFFECT_COPY) ? DROPEFFECT_COPY : (dwOKEffects & DROPEFFECT_MOVE);
    return DRAGDROP_S_DROP;
}

HRESULT OleSetClipboard(IDataObject* pDataObj)
{
    DuiLib::ClipboardContent content;
    if (pDataObj) {
        content.files = FilesOf(pDataObj);
        std::string text;
        if (GetGlobal(pDataObj, CF_UNICODETEXT, text)) {
            // UTF-16 units up to the first zero.
            for (size_t i = 0; i + 1 < text.size(); i += 2) {
                // The low byte comes first: bytes 41 00 give 0x0041. The unsigned casts keep bytes
                // from 0x80 up from spreading their sign into the other half.
                wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(text[i]) |
                                                    (static_cast<unsigned char>(text[i + 1]) << 8));
                if (!unit)
                    break;
                content.text.push_back(unit);
            }
        }
        // An object with neither files nor text leaves the clipboard as it was, whereas a null
        // object skips this test and sets empty content.
        if (content.files.empty() && content.text.empty())
            return E_FAIL;
    }
    return DuiLib::DuiSetClipboard(content) ? S_OK : E_FAIL;
}

HRESULT OleFlushClipboard()
{
    return S_OK;
}
