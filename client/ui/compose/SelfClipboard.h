// One reading of the clipboard per change: the main window takes a snapshot
// on the user-interface thread, a worker turns it into paste items (files, a
// saved picture, text, or cleaned HTML from rich content), publishes them in
// g_sSelfData under the paste lock and posts kMsgClipboardDataReady to the main window.
#pragma once

#include "platform/dui/Clipboard.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Ole.h"

#include <atomic>
#include <string>
#include <vector>

struct SelfDataItem
{
    // 15 file list, 2 picture, 13 Unicode text, 1 text, 14 HTML from rich content.
    int nFormat = 0;
    // 2 picture file, 0 other file, 13 Unicode text, 1 text, 14 HTML.
    int nKind = 0;
    std::wstring strText;
    bool bIsPicture = false;
    int nSerial = 0;
};

// The last published items; read and written under g_csClipboardData.
extern std::vector<SelfDataItem> g_sSelfData;
// Raised by one before each reading.
extern std::atomic<int> g_nClipboardSerial;

// The reading's data object over a snapshot: CF_HDROP from the file list,
// CF_BITMAP and CF_DIB from a picture offered without rich text,
// CF_ENHMETAFILE (the sign of rich content) from HTML, CF_TEXT from the text.
IDataObject* MakeClipboardSnapshot(const DuiLib::ClipboardContent& content);

class CSelfClipboard
{
public:
    // Holds a reference to the snapshot.
    explicit CSelfClipboard(IDataObject* snapshot);
    virtual ~CSelfClipboard();

    bool GetFormat(CLIPFORMAT format, DWORD tymed);
    bool SetSaveFolder(const std::wstring& folder);
    void ClearItems();
    int FilterClpData();
    // Writes the picture's PNG bytes.
    virtual bool SaveBitmapAsPng(const std::wstring& path, HGLOBAL bitmap);
    // Cleans the converted HTML file into one item of kind 14.
    int FilterWordHtml();

    HWND m_hNotifyWnd = nullptr;
    const std::vector<SelfDataItem>& Items() const { return m_items; }
    const std::wstring& BaseName() const { return m_strBaseName; }

private:
    // "%d%d%d%d" of the time, with a suffix when an earlier reading's files have it.
    void ChooseBaseName();

    std::wstring m_strSaveFolder;
    std::wstring m_strFilePath;
    std::wstring m_strFilesFolder;
    std::wstring m_strBaseName;
    IDataObject* m_pDataObject = nullptr;
    FORMATETC m_format;
    STGMEDIUM m_medium;
    std::vector<SelfDataItem> m_items;
};

// The reading of one clipboard change on the calling (worker) thread.
void RunClipboardReading(IDataObject* snapshot, HWND notify, const std::wstring& saveFolder);

// The main window's clipboard thread: param is a ClipboardReadingJob (taken over).
struct ClipboardReadingJob
{
    IDataObject* snapshot = nullptr; // one reference, released by the thread
    HWND notify = nullptr;
    std::wstring saveFolder;
};
unsigned ClipboardThreadProc(void* param);
// Snapshot on the calling (user-interface) thread, then the reading as a
// background job; false once the program's end began.
bool StartClipboardReading(HWND notify, const std::wstring& saveFolder);

// The filter's text steps on the HTML of one converted page; exposed for tests.
// False when the page has no body. Picture sources of the files folder become
// its file URL; the result is sanitised and ends with the "_xhe_temp" marker.
bool CleanWordHtml(const std::string& html, const std::string& baseName, const std::string& filesFolder,
                   std::string& out);
