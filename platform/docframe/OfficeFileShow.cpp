/*
 * Shows a document as a scrolling column of pages scaled to the control's width. A PDF is read as
 * it is; another format is first turned into one by an outside converter, run in a temporary
 * folder under a time limit. The bytes then become a poppler document, which replaces the one
 * shown only if it parses. Layout and painting both work from that document and share the same
 * scaling, so their sums have to stay in step. The converter path and the time limit are shared by
 * all controls in the process.
 */
#include "platform/docframe/OfficeFileShow.h"

#include <poppler.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace DuiLib;

namespace {

// Used above, between and below the pages and on both sides of them.
const int kPageGap = 8;
// Convert builds folder names as this prefix, the process id, a dash and six random characters.
// RemoveStaleWorkFolders reads the id back, so both depend on this form.
const char kWorkPrefix[] = ".docframe-";

std::wstring& ConverterProgram()
{
    static std::wstring program;
    return program;
}

DWORD& ConvertTimeout()
{
    static DWORD ms = 60000;
    return ms;
}

// A program set through SetConverter is returned unchecked and is not replaced by an installed one
// if it is missing. Callers therefore test it for execute permission themselves.
std::string InstalledConverter()
{
    if (!ConverterProgram().empty())
        return DuiToUtf8(ConverterProgram());
    for (const char* p : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

std::string FileUrl(const std::string& path)
{
    std::string url = DuiMakeUriList({DuiFromUtf8(path)}); // one "file://" line
    // The list form ends its line with a line break, which would become part of the command-line
    // argument.
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
        url.pop_back();
    return url;
}

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    // For an empty file this insertion marks s as failed but not in, so the file still counts as
    // read and out is empty.
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// The private profile: nothing runs, nothing is fetched, nothing is kept.
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentOOoLockFile" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentSystemFileLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/History"><prop oor:name="PickListSize" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="CreateBackup" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="AutoSave" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetNoProxy" oor:op="fuse"><value></value></prop></item>
</oor:items>
)";

// Runs argv with env; false when it cannot start, fails, or outlives timeoutMs
// (its whole process group is then killed).
bool RunBounded(const std::vector<std::string>& args, const std::vector<std::string>& env, DWORD timeoutMs)
{
    // The pointers refer to the strings in args and env, which have to stay unchanged until the
    // spawn. Both arrays must end with a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group whose id is its own pid. That is what lets
    // kill(-pid) reach its helpers without touching this process.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // The steady clock is used so that a change of the system time neither shortens nor stretches
    // the limit.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs, so it is polled every 20 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            // Waits for the killed child so that it does not remain as a zombie.
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL); // helpers it left behind
    // A child ended by a signal counts as failed, just like one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string LowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, so bytes of non-ASCII names go
    // through unsigned char first. "A.PDF" gives ".pdf"; a name without an extension gives an
    // empty string.
    for (char& c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

COffice_file_show::COffice_file_show()
{
    SetBkColor(0xFFE8E8E8);
    // Vertical scrolling only, since pages are fitted to the width.
    EnableScrollBar(true, false);
}

COffice_file_show::~COffice_file_show()
{
    if (m_pDoc)
        g_object_unref(m_pDoc);
}

LPCTSTR COffice_file_show::GetClass() const
{
    return L"Office_file_showUI";
}

LPVOID COffice_file_show::GetInterface(LPCTSTR pstrName)
{
    if (std::wstring(pstrName) == L"Office_file_show")
        return this;
    return CContainerUI::GetInterface(pstrName);
}

// Applies to every control in the process. An empty name brings back the search for an installed
// converter.
void COffice_file_show::SetConverter(const std::wstring& program)
{
    ConverterProgram() = program;
}

void COffice_file_show::SetConvertTimeout(DWORD ms)
{
    ConvertTimeout() = ms;
}

void COffice_file_show::RemoveStaleWorkFolders(const std::wstring& folder)
{
    std::error_code ec;
    // With ec passed in, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(DuiToUtf8(folder), ec)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, sizeof kWorkPrefix - 1, kWorkPrefix) != 0 || !entry.is_directory(ec))
            continue;
        // sizeof counts the terminating zero, hence the - 1. For ".docframe-1234-abcdef" atol
        // starts at 1234 and stops at the dash.
        pid_t owner = static_cast<pid_t>(atol(name.c_str() + sizeof kWorkPrefix - 1));
        // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does,
        // under another user. A name without a positive id has no owner to protect and is removed.
        if (owner > 0 && (kill(owner, 0) == 0 || errno == EPERM))
            continue; // a reader that still runs
        fs::remove_all(entry.path(), ec);
    }
}

// Runs the converter on source and returns the PDF in pdfBytes. The work folder is removed after
// the run whether it succeeded or not, so the result has to be in memory by then.
bool COffice_file_show::Convert(const std::string& source, std::string& pdfBytes)
{
    std::string converter = InstalledConverter();
    if (converter.empty() || access(converter.c_str(), X_OK) != 0)
        return false;
    // Beside the source, so that it has the source's protection.
    std::string pattern =
        fs::path(source).parent_path().string() + "/" + kWorkPrefix + std::to_string(getpid()) + "-XXXXXX";
    // Replaces the six X characters in place and creates the folder for this user alone. Two
    // conversions in one process thus get different folders.
    if (!mkdtemp(pattern.data()))
        return false;
    const std::string work = pattern;
    std::error_code ec;
    fs::create_directories(work + "/profile/user", ec);
    fs::create_directories(work + "/home", ec);
    fs::create_directories(work + "/out", ec);
    // The unnamed stream is closed at the end of this statement, so the profile is fully written
    // before the converter starts.
    std::ofstream(work + "/profile/user/registrymodifications.xcu", std::ios::binary) << kProfile;
    std::vector<std::string> args = {converter,
                                     "--headless",
                                     "--invisible",
                                     "--norestore",
                                     "--nologo",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "-env:UserInstallation=" + FileUrl(work + "/profile"),
                                     "--convert-to",
                                     "pdf",
                                     "--outdir",
                                     work + "/out",
                                     FileUrl(source)};
    std::vector<std::string> env;
    // The filtered variables are dropped first and most are set again below, so none appears twice
    // with two values. Pointing them into the work folder makes the converter's settings, caches
    // and temporary files disappear with it.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string key = v.substr(0, v.find('='));
        if (key != "HOME" && key.compare(0, 4, "XDG_") != 0 && key != "TMPDIR" && key != "SAL_USE_VCLPLUGIN")
            env.push_back(v);
    }
    env.push_back("HOME=" + work + "/home");
    env.push_back("XDG_CONFIG_HOME=" + work + "/home/.config");
    env.push_back("XDG_CACHE_HOME=" + work + "/home/.cache");
    env.push_back("XDG_DATA_HOME=" + work + "/home/.local/share");
    env.push_back("TMPDIR=" + work);
    // Selects the converter's drawing backend that needs no display.
    env.push_back("SAL_USE_VCLPLUGIN=svp");
    bool ok = RunBounded(args, env, ConvertTimeout());
    if (ok) {
        // A clean exit does not prove that a file was produced, so success now depends on finding
        // and reading a PDF. The folder is new, so the first one found is this run's result.
        ok = false;
        for (const auto& entry : fs::directory_iterator(work + "/out", ec))
            if (entry.path().extension() == ".pdf") {
                ok = ReadAll(entry.path().string(), pdfBytes);
                break;
            }
    }
    fs::remove_all(work, ec);
    return ok;
}

bool COffice_file_show::Load(std::string bytes)
{
    // The GBytes does not copy the text, so the string lives on the heap and is deleted by the
    // callback when the last reference goes. The document goes on reading from these bytes after
    // this method returns.
    auto* copy = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    GError* err = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, &err);
    // Gives up this method's reference only; the document holds its own.
    g_bytes_unref(data);
    if (err)
        g_error_free(err);
    // Returning before the members change keeps the previous document on show when the new bytes
    // are not a readable PDF.
    if (!doc)
        return false;
    if (m_pDoc)
        g_object_unref(m_pDoc);
    m_pDoc = doc;
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetScrollPos(0);
    // The rectangle stays the same; the call is made to recompute the scroll range for the new
    // pages.
    SetPos(m_rcItem, false);
    Invalidate();
    return true;
}

bool COffice_file_show::Open(const std::wstring& path, bool readOnly)
{
    // Set in advance so that each early return below reports it; only a missing converter and
    // success store something else.
    m_nLastError = kNotShown;
    if (!readOnly)
        return false; // this control only shows
    std::error_code ec;
    // Made absolute because Convert places its work folder in the parent folder and passes the
    // path on as a file URL.
    std::string source = fs::absolute(DuiToUtf8(path), ec).string();
    if (ec || !fs::is_regular_file(source, ec))
        return false;
    std::string bytes;
    if (LowerExtension(source) == ".pdf") {
        if (!ReadAll(source, bytes))
            return false;
    } else {
        // Checked here although Convert does it again, so that a missing converter can be told
        // apart from a failed conversion.
        const std::string converter = InstalledConverter();
        if (converter.empty() || access(converter.c_str(), X_OK) != 0) {
            m_nLastError = kNoConverter;
            return false;
        }
        if (!Convert(source, bytes))
            return false;
    }
    if (!Load(std::move(bytes)))
        return false;
    m_nLastError = kOpened;
    return true;
}

int COffice_file_show::GetPageCount() const
{
    return m_pDoc ? poppler_document_get_n_pages(m_pDoc) : 0;
}

// Pages count from 0. Without a document, or with a number out of range, the text is empty.
std::wstring COffice_file_show::GetPageText(int page) const
{
    if (!m_pDoc || page < 0 || page >= GetPageCount())
        return L"";
    PopplerPage* p = poppler_document_get_page(m_pDoc, page);
    char* text = p ? poppler_page_get_text(p) : nullptr;
    std::wstring out = text ? DuiFromUtf8(text) : L"";
    // g_free accepts null but g_object_unref does not, hence the test for the page alone.
    g_free(text);
    if (p)
        g_object_unref(p);
    return out;
}

// Pixels per PDF point that make the page fill the width between the side gaps. An area 816 wide
// leaves 800, so a page 600 points wide gets 800 / 600 = 1.33. A page without width or a view too
// narrow gets 1.0 instead of a zero or negative scale.
double COffice_file_show::Scale(int page) const
{
    PopplerPage* p = poppler_document_get_page(m_pDoc, page);
    double w = 0, h = 0;
    poppler_page_get_size(p, &w, &h);
    g_object_unref(p);
    RECT rc = ChildArea();
    int view = rc.right - rc.left - 2 * kPageGap;
    return w > 0 && view > 0 ? view / w : 1.0;
}

int COffice_file_show::GetContentHeight() const
{
    int total = kPageGap;
    for (int i = 0; i < GetPageCount(); ++i) {
        PopplerPage* p = poppler_document_get_page(m_pDoc, i);
        double w = 0, h = 0;
        poppler_page_get_size(p, &w, &h);
        g_object_unref(p);
        // Rounded up exactly as in DoPaint, so that the scroll range ends where the last page
        // does. Two pages 800 high when scaled give 8 + 808 + 808 = 1624.
        total += static_cast<int>(std::ceil(h * Scale(i))) + kPageGap;
    }
    return total;
}

void COffice_file_show::SetPos(RECT rc, bool bNeedInvalidate)
{
    // Calls the basic control's version directly, passing over the container's own layout; the
    // scroll range is worked out here from the page heights.
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT view = rc;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        view.right -= m_pVerticalScrollBar->GetFixedWidth();
    ProcessScrollBar(view, 0, GetContentHeight());
}

void COffice_file_show::DoPaint(HDC hDC, const RECT& rcPaint)
{
    CContainerUI::DoPaint(hDC, rcPaint);
    if (!m_pDoc)
        return;
    RECT area = ChildArea();
    // Top of the first page, moved up by the scroll position; it turns negative once that page
    // leaves the view.
    int y = area.top + kPageGap - GetScrollPos().cy;
    cairo_save(hDC);
    cairo_rectangle(hDC, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_clip(hDC);
    // Stops at the first page below the area to be painted. Pages above it are measured but not
    // drawn: with area.top and rcPaint.top at 0, scrolled by 900 and pages 800 high, the first
    // runs from -892 to -92 and is skipped, and the second starts at -84 and is drawn.
    for (int i = 0; i < GetPageCount() && y < rcPaint.bottom; ++i) {
        PopplerPage* p = poppler_document_get_page(m_pDoc, i);
        double w = 0, h = 0;
        poppler_page_get_size(p, &w, &h);
        double s = Scale(i);
        int ph = static_cast<int>(std::ceil(h * s));
        if (y + ph >= rcPaint.top) {
            // Confines the shift and the scaling to this page, so the next one starts from the
            // control's coordinates again.
            cairo_save(hDC);
            cairo_translate(hDC, area.left + kPageGap, y);
            cairo_rectangle(hDC, 0, 0, w * s, h * s);
            // Lays down white paper first, because a PDF page usually paints no background. The
            // rectangle is already in scaled pixels, so it has to be filled before cairo_scale.
            cairo_set_source_rgb(hDC, 1, 1, 1);
            cairo_fill(hDC);
            cairo_scale(hDC, s, s);
            poppler_page_render(p, hDC);
            cairo_restore(hDC);
        }
        g_object_unref(p);
        y += ph + kPageGap;
    }
    cairo_restore(hDC);
}
