/*
 * Turns a clipboard change into paste items. StartClipboardReading copies files, picture, HTML and
 * text into a private data object on the calling thread, and a background job then works on that
 * copy alone. RunClipboardReading asks the copy for one format after another and hands the first
 * it gets to FilterClpData, which relies on the medium and format that GetFormat left in the
 * reader. Rich content goes through a Word conversion and CleanWordHtml before it becomes an item.
 * The results reach the rest of the program through g_sSelfData, guarded by g_csClipboardData, and
 * a posted window message.
 */
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/frame/MainFrameWndMessages.h"

#include "client/ui/compose/SelfDataObject.h"
#include "client/ui/frame/ClipboardData.h"
#include "common/BackgroundJobs.h"
#include "common/Logger.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "platform/web/HtmlSanitizer.h"
#include "platform/win/Files.h"
#include "platform/win/Kernel.h"
#include "platform/word/WordAutomation.h"

#include <cstring>
#include <fstream>
#include <sstream>

std::vector<SelfDataItem> g_sSelfData;
// Atomic because RunClipboardReading raises it without holding the paste lock.
std::atomic<int> g_nClipboardSerial{0};

namespace {

const char kMarker[] = "<img id=\"_xhe_temp\" width=\"0\" height=\"0\" />";

// Copies the bytes into a new global block and offers it under the given format. The block travels
// in hGlobal whatever tymed says, so the GDI and metafile entries hold plain bytes too, and
// FilterClpData reads them back that way.
bool PutGlobal(IDataObject* data, CLIPFORMAT format, DWORD tymed, const void* bytes, size_t size)
{
    HGLOBAL memory = GlobalAlloc(GPTR, size);
    if (!memory)
        return false;
    std::memcpy(memory, bytes, size);
    FORMATETC fe = MakeFormatEtc(format, tymed);
    STGMEDIUM medium;
    medium.tymed = tymed;
    medium.hGlobal = memory;
    // TRUE passes the block to the data object, but only when SetData succeeds; after a failure it
    // is still ours and is freed below.
    if (data->SetData(&fe, &medium, TRUE) == S_OK)
        return true;
    GlobalFree(memory);
    return false;
}

// Reads up to the first zero byte, or to the block's size when there is none, so a missing
// terminator does not lead past the end. A block that cannot be locked gives an empty string.
std::string GlobalText(HGLOBAL memory)
{
    const char* p = static_cast<const char*>(GlobalLock(memory));
    return p ? std::string(p, strnlen(p, GlobalSize(memory))) : std::string();
}

// Removes every piece from open through close (or to the end when unclosed).
std::string RemoveSpans(const std::string& text, const char* open, const char* close)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    const size_t openLen = std::strlen(open), closeLen = std::strlen(close);
    for (;;) {
        size_t start = text.find(open, at);
        if (start == std::string::npos)
            break;
        out.append(text, at, start - at);
        // The search starts behind the opening marker, so the two cannot overlap: in "<!-->" the
        // dashes of the opening do not count as a closing. "a<!--b-->c" becomes "ac".
        size_t end = text.find(close, start + openLen);
        if (end == std::string::npos)
            return out;
        at = end + closeLen;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Each marker takes the first closing marker after it with it; closings
// before any marker stay. One pass gives what removing pairs from the start does.
std::string RemovePairedMarkers(const std::string& text, const std::string& open, const std::string& close)
{
    std::string out;
    out.reserve(text.size());
    // Counts openings still waiting for a closing. Unlike RemoveSpans, the text between the
    // markers stays: with one opening, "[open]A[close]B[close]" gives "AB[close]". An opening that
    // is never closed is dropped as well.
    int pending = 0;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, open.size(), open) == 0) {
            ++pending;
            i += open.size();
        } else if (pending > 0 && text.compare(i, close.size(), close) == 0) {
            --pending;
            i += close.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Opening link tags go; as many closing tags go as there were openings,
// the first ones of the text, as the one-at-a-time removal leaves it.
std::string RemoveLinks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0, openings = 0;
    for (;;) {
        // The space after "<a" keeps tags such as "<abbr>" from matching.
        size_t start = text.find("<a ", at);
        if (start == std::string::npos)
            break;
        out.append(text, at, start - at);
        size_t end = text.find('>', start);
        ++openings;
        if (end == std::string::npos) {
            // An opening tag without its ">" takes the rest of the text with it; moving to the end
            // makes the append below add nothing.
            at = text.size();
            break;
        }
        at = end + 1;
    }
    out.append(text, at, std::string::npos);
    std::string result;
    result.reserve(out.size());
    at = 0;
    // One closing tag goes per opening counted above, so "<a href=x>one</a> two</a>" becomes "one
    // two</a>".
    for (; openings > 0; --openings) {
        size_t close = out.find("</a>", at);
        if (close == std::string::npos)
            break;
        result.append(out, at, close - at);
        at = close + 4;
    }
    result.append(out, at, std::string::npos);
    return result;
}

bool Exists(const std::wstring& path)
{
    return PathFileExistsW(path.c_str());
}

} // namespace

// The steps work on what lies between the last "<body" and the last "</body>", without the body
// tag itself. On false, out is left as it was.
bool CleanWordHtml(const std::string& html, const std::string& baseName, const std::string& filesFolder,
                   std::string& out)
{
    const size_t body = html.rfind("<body");
    const size_t bodyEnd = html.rfind("</body>");
    if (body == std::string::npos || bodyEnd == std::string::npos || bodyEnd < body)
        return false;
    std::string text = html.substr(body, bodyEnd - body);
    const size_t tagEnd = text.find('>');
    text = tagEnd == std::string::npos ? std::string() : text.substr(tagEnd + 1);
    text = RemoveSpans(text, "<!--", "-->");
    text = RemoveLinks(text);
    text = RemovePairedMarkers(text, "<![if !vml]>", "<![endif]>");
    ReplaceAll(text, "<p class=MsoNormal><span lang=EN-US><o:p>&nbsp;</o:p></span></p>", "");
    // As a file URL, the one local source form the sanitiser keeps for pictures.
    std::string folderUrl = "file://";
    // Escapes the characters that would end or alter the URL, as % and two hex digits: a space
    // (0x20) becomes "%20". A single pass over the source means the added percent signs are not
    // escaped again.
    for (char c : filesFolder) {
        if (c == ' ' || c == '%' || c == '"' || c == '#' || c == '?')
            folderUrl +=
                "%" + std::string(1, "0123456789ABCDEF"[(c >> 4) & 0xF]) + "0123456789ABCDEF"[c & 0xF];
        else
            folderUrl.push_back(c);
    }
    // The page names its pictures relative to itself. The replaced text ends with a slash, so
    // filesFolder must end with one too: "93015120.files/a.png" turns into the folder's URL
    // followed by "a.png".
    ReplaceAll(text, baseName + ".files/", folderUrl);
    // Copied pages may carry script, event attributes, frames or script links.
    web::SanitizeOptions options;
    // The marker is added after sanitising, so the sanitiser has no chance to change or drop it.
    out = web::SanitizeMailHtml(text, options) + kMarker;
    return true;
}

IDataObject* MakeClipboardSnapshot(const DuiLib::ClipboardContent& content)
{
    auto* data = new CSelfDataObject;
    if (!content.files.empty()) {
        const std::vector<char> block = CSelfDataObject::MakeDropFiles(content.files, {0, 0});
        CSelfDataObject::SetHDropData(data, block.data(), block.size());
    }
    // With HTML present the picture is left out. RunClipboardReading tries the bitmap formats
    // before the rich one, so rich content would otherwise be pasted as a mere picture.
    if (!content.png.empty() && content.html.empty()) {
        PutGlobal(data, CF_BITMAP, TYMED_GDI, content.png.data(), content.png.size());
        PutGlobal(data, CF_DIB, TYMED_GDI, content.png.data(), content.png.size());
    }
    if (!content.html.empty()) {
        const std::string html = WideToUtf8(content.html);
        // The extra byte takes the terminating zero along.
        PutGlobal(data, CF_ENHMETAFILE, TYMED_ENHMF, html.c_str(), html.size() + 1);
    }
    if (!content.text.empty()) {
        const std::string text = WideToUtf8(content.text);
        PutGlobal(data, CF_TEXT, TYMED_HGLOBAL, text.c_str(), text.size() + 1);
    }
    return data;
}

CSelfClipboard::CSelfClipboard(IDataObject* snapshot) : m_pDataObject(snapshot)
{
    // OLE is set up for the calling thread, so the reader has to be created and destroyed on the
    // same thread.
    OleInitialize(nullptr);
    if (m_pDataObject)
        m_pDataObject->AddRef();
}

CSelfClipboard::~CSelfClipboard()
{
    // The medium and the data object go before OLE is shut down for the thread.
    if (m_medium.tymed != TYMED_NULL)
        ReleaseStgMedium(&m_medium);
    if (m_pDataObject)
        m_pDataObject->Release();
    OleUninitialize();
}

bool CSelfClipboard::GetFormat(CLIPFORMAT format, DWORD tymed)
{
    FORMATETC fe = MakeFormatEtc(format, tymed);
    // A reading asks for several formats; each answer replaces the last.
    if (m_medium.tymed != TYMED_NULL) {
        ReleaseStgMedium(&m_medium);
        // Emptied so that a failed request below does not leave a released medium for the
        // destructor to release again.
        m_medium = STGMEDIUM();
    }
    if (m_pDataObject && m_pDataObject->QueryGetData(&fe) == S_OK &&
        m_pDataObject->GetData(&fe, &m_medium) == S_OK) {
        // FilterClpData picks its branch by this format, so it is kept only together with a medium
        // that was really delivered.
        m_format = fe;
        return true;
    }
    m_format = FORMATETC();
    return false;
}

bool CSelfClipboard::SetSaveFolder(const std::wstring& folder)
{
    // Paths built under the former folder no longer hold.
    m_strFilePath.clear();
    m_strFilesFolder.clear();
    m_strSaveFolder = folder;
    return true;
}

void CSelfClipboard::ClearItems()
{
    m_items.clear();
}

void CSelfClipboard::ChooseBaseName()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The numbers are not padded, so different times can give one name: 1:11:05.007 and
    // 11:01:05.007 both give "11157".
    const std::wstring stem = std::to_wstring(now.wHour) + std::to_wstring(now.wMinute) +
                              std::to_wstring(now.wSecond) + std::to_wstring(now.wMilliseconds);
    m_strBaseName = stem;
    // The name repeats across the day: never write over an earlier reading's files.
    for (int n = 1; n < 1000; ++n) {
        const std::wstring base = PathJoinW(m_strSaveFolder, m_strBaseName);
        // A name counts as taken when its picture, its page or its page's picture folder exists,
        // since one base name serves all three.
        if (!Exists(base + L".png") && !Exists(base + L".htm") && !Exists(base + L".files"))
            break;
        m_strBaseName = stem + L"_" + std::to_wstring(n);
    }
}

bool CSelfClipboard::SaveBitmapAsPng(const std::wstring& path, HGLOBAL bitmap)
{
    std::ofstream out(WideToUtf8(path), std::ios::binary | std::ios::trunc);
    // No conversion happens here: the snapshot already stores PNG bytes under the bitmap formats.
    out.write(static_cast<const char*>(GlobalLock(bitmap)), static_cast<std::streamsize>(GlobalSize(bitmap)));
    // Flushing first lets the result cover bytes that were still buffered; a file that could not
    // be opened also gives false.
    return static_cast<bool>(out.flush());
}

// Expects a successful GetFormat before it. An early -1 publishes and posts nothing and leaves the
// medium to the destructor; otherwise the medium is released here and the result is 0, even when
// no item came out.
int CSelfClipboard::FilterClpData()
{
    ChooseBaseName();
    const std::wstring base = PathJoinW(m_strSaveFolder, m_strBaseName);
    switch (m_format.cfFormat) {
    case CF_HDROP: {
        void* block = GlobalLock(m_medium.hGlobal);
        if (!block)
            return -1;
        for (const std::wstring& path : ReadDropFiles(block, GlobalSize(m_medium.hGlobal))) {
            size_t dot = path.rfind(L'.');
            // A path without a dot is compared whole, and a dot in a folder name gives something
            // like "d/file"; neither matches a picture extension, so both count as other files.
            const std::wstring ext = dot == std::wstring::npos ? path : path.substr(dot + 1);
            const bool picture =
                ext == L"jpg" || ext == L"jpeg" || ext == L"png" || ext == L"bmp" || ext == L"ico";
            m_items.push_back({15, picture ? 2 : 0, path, picture, 0});
        }
        break;
    }
    case CF_BITMAP:
    case CF_DIB:
        if (!m_medium.hGlobal)
            return -1;
        m_strFilePath = base + L".png";
        if (SaveBitmapAsPng(m_strFilePath, m_medium.hGlobal))
            m_items.push_back({2, 2, m_strFilePath, false, 0});
        break;
    case CF_ENHMETAFILE: {
        // The plain text goes out first, so a failed conversion still pastes something.
        FORMATETC fe = MakeFormatEtc(CF_TEXT, TYMED_HGLOBAL);
        STGMEDIUM text;
        if (m_pDataObject->GetData(&fe, &text) == S_OK) {
            const std::wstring plain = Utf8ToWide(GlobalText(text.hGlobal));
            if (!plain.empty()) {
                std::lock_guard<std::recursive_mutex> lock(g_csClipboardData);
                // Published at once with the current serial. When the conversion yields an item,
                // the assignment at the end replaces this text; when it does not, the text stays
                // and is announced.
                g_sSelfData.assign(1, {1, 1, plain, false, g_nClipboardSerial.load()});
            }
            ReleaseStgMedium(&text);
        }
        // The trailing slash is needed by CleanWordHtml, which puts this folder in place of a
        // relative prefix that ends with one.
        m_strFilesFolder = base + L".files/";
        m_strFilePath = base + L".htm";
        CWordAutomation word;
        word.Init();
        CWordAutomation::SetRichClipboard(GlobalText(m_medium.hGlobal));
        word.Start();
        Sleep(100);
        // Each step runs only if the one before returned 0; Quit follows in either case.
        if (word.AddDocument() == 0 && word.Paste() == 0 && word.SaveAsHtml(m_strFilePath) == 0)
            FilterWordHtml();
        word.Quit();
        CWordAutomation::SetRichClipboard(std::string());
        break;
    }
    case CF_TEXT: {
        const std::wstring text = Utf8ToWide(GlobalText(m_medium.hGlobal));
        if (!text.empty())
            m_items.push_back({1, 1, text, false, 0});
        break;
    }
    case CF_UNICODETEXT: {
        const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(m_medium.hGlobal));
        // GlobalSize counts bytes, so it is divided to bound the search in characters.
        std::wstring text =
            p ? std::wstring(p, wcsnlen(p, GlobalSize(m_medium.hGlobal) / sizeof(wchar_t))) : L"";
        if (!text.empty())
            m_items.push_back({13, 13, text, false, 0});
        break;
    }
    default:
        break;
    }
    ReleaseStgMedium(&m_medium);
    bool announce = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_csClipboardData);
        if (!m_items.empty()) {
            // Only the first item carries the reading's serial; three copied files in reading 5
            // have the serials 5, 0 and 0.
            m_items.front().nSerial = g_nClipboardSerial.load();
            g_sSelfData = m_items;
            // What was copied stays out of the log: only its kind and length.
            if (CLogger* log = GetLogger(L"CopyPaste"))
                log->Debug(L"FilterClpData()：kind %d, %u characters", m_items.front().nKind,
                           static_cast<unsigned>(m_items.front().strText.size()));
        }
        // Looks at the shared list rather than m_items, so that the plain text stored by the rich
        // branch is announced even without a converted item.
        announce = !g_sSelfData.empty();
    }
    if (m_hNotifyWnd && announce)
        ::PostMessage(m_hNotifyWnd, kMsgClipboardDataReady, 0, 0);
    return 0;
}

int CSelfClipboard::FilterWordHtml()
{
    const std::string path = WideToUtf8(m_strFilePath);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    std::stringstream ss;
    ss << in.rdbuf();
    // Closed before the deletion, because Windows does not delete a file that is open this way.
    in.close();
    DeleteFileW(m_strFilePath.c_str());
    std::string cleaned;
    if (!CleanWordHtml(ss.str(), WideToUtf8(m_strBaseName), WideToUtf8(m_strFilesFolder), cleaned))
        return -1;
    // The item holds the cleaned HTML itself, not a path. The folder of pictures is left in place,
    // as the HTML now points into it.
    m_items.push_back({14, 14, Utf8ToWide(cleaned), false, 0});
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cleaned;
    return 0;
}

void RunClipboardReading(IDataObject* snapshot, HWND notify, const std::wstring& saveFolder)
{
    CSelfClipboard reader(snapshot);
    reader.ClearItems();
    reader.m_hNotifyWnd = notify;
    reader.SetSaveFolder(saveFolder);
    // Raised before the filter runs, so that the items bear the number of this reading.
    ++g_nClipboardSerial;
    static const std::pair<CLIPFORMAT, DWORD> kOrder[] = {
        {CF_HDROP, TYMED_HGLOBAL},     {CF_BITMAP, TYMED_GDI},   {CF_DIB, TYMED_GDI},
        {CF_ENHMETAFILE, TYMED_ENHMF}, {CF_TEXT, TYMED_HGLOBAL}, {CF_UNICODETEXT, TYMED_HGLOBAL},
    };
    for (const auto& [format, tymed] : kOrder) {
        if (reader.GetFormat(format, tymed)) {
            reader.FilterClpData();
            // The first format delivered decides, even if its filter fails: copied files win over
            // a picture, and rich content over its plain text.
            return;
        }
    }
}

unsigned ClipboardThreadProc(void* param)
{
    auto* job = static_cast<ClipboardReadingJob*>(param);
    RunClipboardReading(job->snapshot, job->notify, job->saveFolder);
    // The reader has already dropped its own reference; this one is the job's.
    if (job->snapshot)
        job->snapshot->Release();
    delete job;
    return 0;
}

bool StartClipboardReading(HWND notify, const std::wstring& saveFolder)
{
    DuiLib::ClipboardContent content;
    DuiLib::DuiGetClipboardFiles(content.files);
    DuiLib::DuiGetClipboardPng(content.png);
    DuiLib::DuiGetClipboardHtml(content.html);
    DuiLib::DuiGetClipboardText(content.text);
    // The job owns the snapshot's first reference, and ClipboardThreadProc frees both.
    auto* job = new ClipboardReadingJob{MakeClipboardSnapshot(content), notify, saveFolder};
    // A job, so that the program's end waits for it before what it uses goes;
    // none starts once that end began.
    if (!BackgroundJobs().Start([job] { ClipboardThreadProc(job); })) {
        // The thread procedure did not run, so the snapshot and the job are still ours to free.
        job->snapshot->Release();
        delete job;
        return false;
    }
    return true;
}
