/*
 * Fills the property dialogs of one file or one folder from the file system and writes the
 * read-only mark back. Each dialog loads its captions through SetTexts when the window is set up,
 * then Fill reads the item's data and greys the Apply button. Ticking the box enables Apply, and
 * Apply or OK carries the change to disk as the owner's write bit. The folder dialog also starts a
 * worker for size and contents, whose texts arrive in HandleMessage, so that worker has to be
 * stopped before the window goes.
 */
#include "filestore/WndAttributes.h"

#include "filestore/TamsickTexts.h"
#include "filestore/ThreadCalculateFolderSize.h"
#include "filestore/TmFiles.h"

#include "common/PathHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cwchar>
#include <functional>

using namespace DuiLib;

namespace {

// Each pointer is set by its dialog's constructor and cleared by the destructor only while it
// still names that dialog, so an older dialog destroyed late can't wipe the entry of a newer one.
CWndFileAttribute* g_fileShown = nullptr;
CWndFolderAtrribute* g_folderShown = nullptr;

void SetText(CPaintManagerUI& pm, const wchar_t* name, const std::wstring& text)
{
    if (CControlUI* c = pm.FindControl(name))
        c->SetText(text.c_str());
}

void SetTexts(CPaintManagerUI& pm, const std::pair<const wchar_t*, int>* table, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        SetText(pm, table[i].first, TmText(table[i].second));
    // The table has just put the close button's words in as its text. They move to the tooltip
    // here, before the cross sign replaces them; in the other order the tooltip would show the
    // cross.
    if (CControlUI* close = pm.FindControl(L"closebtn"))
        close->SetToolTip(close->GetText().GetData());
    SetText(pm, L"closebtn", L"✕");
    if (auto* title = dynamic_cast<CLabelUI*>(pm.FindControl(L"title")); title && skinColour)
        title->SetTextColor(skinColour);
}

// Creation time where the file system keeps one, else the last status change.
time_t BirthTime(const std::string& path, const struct stat& st)
{
    struct statx sx;
    // statx can succeed without delivering a birth time, so the returned mask has to be checked as
    // well as the result. Links are not followed, which matches the lstat data the callers pass
    // in.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        return static_cast<time_t>(sx.stx_btime.tv_sec);
    return st.st_ctime;
}

// Changes only the owner's write bit and leaves the other permission bits as st has them. With
// readOnly, 0644 becomes 0444; a file already at 0444 compares equal and counts as done without a
// chmod, so it can't fail for lack of rights.
bool SetOwnerWrite(const std::string& path, const struct stat& st, bool readOnly)
{
    const mode_t mode = readOnly ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
    return (st.st_mode & 07777) == (mode & 07777) || chmod(path.c_str(), mode & 07777) == 0;
}

// Goes depth first through the tree and carries on after a failure, so one refusing file doesn't
// keep the rest from being changed. The &= operator runs its right side even when ok is already
// false; a short-circuit && with ok on the left would skip the remaining files.
bool WalkReadOnly(const std::string& folder, bool readOnly)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // An entry that can't be examined, for instance because it vanished since readdir, is
        // passed over and doesn't turn the result to false.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // lstat reports a link as a link, so it matches neither branch. That also keeps the walk
        // from looping through a link that points back up the tree.
        if (S_ISDIR(st.st_mode))
            ok &= WalkReadOnly(path, readOnly);
        else if (S_ISREG(st.st_mode))
            ok &= SetOwnerWrite(path, st, readOnly);
    }
    closedir(dir);
    return ok;
}

bool IsChecked(CPaintManagerUI& pm, const wchar_t* name)
{
    auto* box = dynamic_cast<COptionUI*>(pm.FindControl(name));
    return box && box->IsSelected();
}

void EnableApply(CPaintManagerUI& pm, bool on)
{
    if (CControlUI* apply = pm.FindControl(L"applybtn"))
        apply->SetEnabled(on);
}

// Close and Cancel end with 2, OK applies and ends with 1, Apply applies;
// true when the dialog is closing.
bool OnDialogButton(WindowImplBase& dialog, const std::wstring& name, const std::function<void()>& apply)
{
    if (name == L"closebtn" || name == L"cancelbtn") {
        dialog.Close(2);
        return true;
    }
    if (name == L"okbtn") {
        apply();
        dialog.Close(1);
        return true;
    }
    // Apply leaves the dialog open and gives false, so the caller still passes the click on to the
    // base class.
    if (name == L"applybtn")
        apply();
    return false;
}

} // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the two additions: tm_year 126 with tm_mon 0
// gives 2026 and 1. Hours are unpadded, minutes and seconds have two digits.
std::wstring PropertyTimeText(time_t when, bool dateOnly)
{
    struct tm local
    {
    };
    localtime_r(&when, &local);
    wchar_t text[260];
    if (dateOnly)
        swprintf(text, 260, L"%d%ls%d%ls%d%ls", local.tm_year + 1900, TmText(3218).c_str(), local.tm_mon + 1,
                 TmText(3219).c_str(), local.tm_mday, TmText(3220).c_str());
    else
        swprintf(text, 260, L"%d%ls%d%ls%d%ls，%d:%02d:%02d", local.tm_year + 1900, TmText(3218).c_str(),
                 local.tm_mon + 1, TmText(3219).c_str(), local.tm_mday, TmText(3220).c_str(), local.tm_hour,
                 local.tm_min, local.tm_sec);
    return text;
}

std::wstring PropertyLocationText(const std::wstring& path)
{
    std::wstring shown = path;
    const std::wstring personal = GetPersonalFolderPath();
    // The character after the prefix must be a slash or the end, so with a personal folder /d/me
    // the path /d/me/a is shortened but /d/me2/a is not.
    if (!accountName.empty() && path.compare(0, personal.size(), personal) == 0 &&
        (path.size() == personal.size() || path[personal.size()] == L'/'))
        shown = TmText(3110) + path.substr(personal.size());
    // Trailing slashes go first, or the last component would be empty: /a/b/ becomes /a/b and then
    // gives /a. A lone / is kept.
    while (shown.size() > 1 && shown.back() == L'/')
        shown.pop_back();
    const size_t slash = shown.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return shown;
    // A slash at position 0 means the item lies directly in the root; cutting there would leave an
    // empty text.
    return slash == 0 ? std::wstring(L"/") : shown.substr(0, slash);
}

bool SetFilesReadOnlyBelow(const std::wstring& folder, bool readOnly)
{
    return WalkReadOnly(NativePath(folder), readOnly);
}

// The file dialog.

CWndFileAttribute::CWndFileAttribute(const std::wstring& path) : m_path(path)
{
    g_fileShown = this;
}

CWndFileAttribute::~CWndFileAttribute()
{
    if (g_fileShown == this)
        g_fileShown = nullptr;
}

CWndFileAttribute* CWndFileAttribute::Shown()
{
    return g_fileShown;
}

void CWndFileAttribute::InitWindow()
{
    static const std::pair<const wchar_t*, int> texts[] = {
        {L"title", 3601},          {L"closebtn", 3602},       {L"typename", 3603},
        {L"sizename", 3604},       {L"locationname", 3605},   {L"createtimename", 3606},
        {L"modifytimename", 3607}, {L"accesstimename", 3608}, {L"attributename", 3609},
        {L"FileReadOnly", 3610},   {L"okbtn", 3611},          {L"cancelbtn", 3612},
        {L"applybtn", 3613}};
    SetTexts(m_PaintManager, texts, std::size(texts));
    Fill();
}

// Name, icon and type come from the path alone and are set even when the file can't be read. The
// other fields need lstat, which describes a link itself and not its target.
void CWndFileAttribute::Fill()
{
    if (CControlUI* icon = Find(L"FileBigIcon"))
        icon->SetBkImage(GetCachedShellIconPath(m_path, true).c_str());
    const size_t slash = m_path.find_last_of(L'/');
    SetText(m_PaintManager, L"FileName", slash == std::wstring::npos ? m_path : m_path.substr(slash + 1));
    SetText(m_PaintManager, L"FileType", GetTypeName(m_path));
    const std::string native = NativePath(m_path);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        DebugTraceA("%ls%d\n", TmText(3216).c_str(), errno);
        return;
    }
    SetText(m_PaintManager, L"FileSize", FormatSizeWithBytes(static_cast<uint64_t>(st.st_size)));
    SetText(m_PaintManager, L"FileLocation", PropertyLocationText(m_path));
    SetText(m_PaintManager, L"FileCreationTime", PropertyTimeText(BirthTime(native, st)));
    SetText(m_PaintManager, L"FileLastWriteTime", PropertyTimeText(st.st_mtime));
    struct tm access
    {
    };
    localtime_r(&st.st_atime, &access);
    // An access time of exactly 0:00:00 local time is taken as a bare date and shown without the
    // time of day.
    const bool midnight = access.tm_hour == 0 && access.tm_min == 0 && access.tm_sec == 0;
    SetText(m_PaintManager, L"FileLastAccessTime", PropertyTimeText(st.st_atime, midnight));
    m_readOnly = (st.st_mode & S_IWUSR) == 0;
    if (auto* box = dynamic_cast<COptionUI*>(Find(L"FileReadOnly")))
        box->Selected(m_readOnly, false);
    // Comes after the box has been set, because at this point the dialog shows what is on disk and
    // there is nothing to apply.
    EnableApply(m_PaintManager, false);
}

// m_readOnly holds the state last read or applied, so an unchanged box costs no disk access. The
// mode is read afresh, so permission bits changed while the dialog was open are kept; anything but
// a regular file is left alone.
void CWndFileAttribute::Apply()
{
    const bool wanted = IsChecked(m_PaintManager, L"FileReadOnly");
    if (wanted != m_readOnly) {
        m_readOnly = wanted;
        const std::string native = NativePath(m_path);
        struct stat st;
        if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            SetOwnerWrite(native, st, wanted);
    }
    EnableApply(m_PaintManager, false);
}

void CWndFileAttribute::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == L"FileReadOnly") {
        EnableApply(m_PaintManager, true);
    } else if (msg.sType == DUI_MSGTYPE_CLICK && OnDialogButton(*this, name, [this] { Apply(); })) {
        // The dialog is closing, so the click must not reach the base class too.
        return;
    }
    WindowImplBase::Notify(msg);
}

// The folder dialog.

CWndFolderAtrribute::CWndFolderAtrribute(const std::wstring& path) : m_path(path)
{
    g_folderShown = this;
}

CWndFolderAtrribute::~CWndFolderAtrribute()
{
    // The worker was given this window's handle, so it is stopped before the object goes.
    StopWorker();
    if (g_folderShown == this)
        g_folderShown = nullptr;
}

CWndFolderAtrribute* CWndFolderAtrribute::Shown()
{
    return g_folderShown;
}

void CWndFolderAtrribute::InitWindow()
{
    static const std::pair<const wchar_t*, int> texts[] = {
        {L"title", 3801},          {L"closebtn", 3802},       {L"typename", 3803},
        {L"FolderType", 3804},     {L"locationname", 3805},   {L"sizename", 3806},
        {L"containsname", 3807},   {L"createtimename", 3808}, {L"attributename", 3809},
        {L"FolderReadOnly", 3810}, {L"okbtn", 3811},          {L"cancelbtn", 3812},
        {L"applybtn", 3813}};
    SetTexts(m_PaintManager, texts, std::size(texts));
    Fill();
}

// Works on a copy without trailing slashes, since otherwise the part after the last slash, shown
// as the name, would be empty.
void CWndFolderAtrribute::Fill()
{
    std::wstring trimmed = m_path;
    while (trimmed.size() > 1 && trimmed.back() == L'/')
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of(L'/');
    SetText(m_PaintManager, L"FolderName", slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1));
    SetText(m_PaintManager, L"FolderLocation", PropertyLocationText(trimmed));
    // A count still under way is left to finish; an ended worker is deleted before a new one takes
    // its place, so there is at most one. m_worker keeps the new object even if its thread doesn't
    // start, and StopWorker frees it later.
    if (!m_worker || !m_worker->IsRunning()) {
        StopWorker();
        m_worker = new CThreadCalculateFolderSize(m_hWnd, trimmed);
        if (!m_worker->BeginThread())
            return;
    }
    const std::string native = NativePath(trimmed);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0)
        SetText(m_PaintManager, L"FolderCreationTime", PropertyTimeText(BirthTime(native, st)));
    else
        DebugTraceA("Error: Get Folder CreationTime Failed !\n");
    EnableApply(m_PaintManager, false);
}

void CWndFolderAtrribute::StopWorker()
{
    // Its reports to this window stop with the stop event; it is never killed.
    StopAndDeleteWorker(m_worker, 600);
    // Fill, WM_DESTROY and the destructor all come through here, so the pointer is cleared to keep
    // a later call from handing over a deleted worker.
    m_worker = nullptr;
}

// Once the box has been touched, every Apply or OK walks the whole folder again, without comparing
// against m_readOnly; files added since the last walk are thus covered too.
void CWndFolderAtrribute::Apply()
{
    EnableApply(m_PaintManager, false);
    // An untouched box changes nothing, whatever it shows.
    if (m_untouched)
        return;
    m_readOnly = IsChecked(m_PaintManager, L"FolderReadOnly");
    SetFilesReadOnlyBelow(m_path, m_readOnly);
}

LRESULT CWndFolderAtrribute::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The text belongs to the sender and is valid only during the call. SetText takes it as a
    // std::wstring, so it is copied before this returns.
    if ((uMsg == UM_FOLDER_SIZE || uMsg == UM_FOLDER_CONTENTS) && lParam) {
        SetText(m_PaintManager, uMsg == UM_FOLDER_SIZE ? L"FolderSize" : L"FolderInclude",
                reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    }
    // The count ends while the window is being destroyed, ahead of the base class's own handling.
    if (uMsg == WM_DESTROY)
        StopWorker();
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndFolderAtrribute::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == L"FolderReadOnly") {
        // The first change ends the undecided state for good: the box gets the plain unchecked
        // picture, and ticking it back still counts as touched, so Apply will write.
        if (m_untouched) {
            m_untouched = false;
            if (auto* box = dynamic_cast<COptionUI*>(msg.pSender))
                box->SetNormalImage(
                    L"file='Tamsick/MainWnd/unchecked.png' source='0,0,16,16' dest='0,7,17,23'");
        }
        EnableApply(m_PaintManager, true);
    } else if (msg.sType == DUI_MSGTYPE_CLICK && OnDialogButton(*this, name, [this] { Apply(); })) {
        return;
    }
    WindowImplBase::Notify(msg);
}
