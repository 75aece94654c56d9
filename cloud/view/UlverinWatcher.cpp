// The panel's file watcher, its offline replay pass and new documents.
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/service/AccountMap.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinWnd.h"
#include "cloud/view/controls/MenuWnd.h"
#include "common/CommonFunction.h"
#include "common/ProgramFolder.h"

#include "platform/dui/WinUser.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <ctime>

// Folder handed to the watcher program as its single argument. WatchAccountFolder sets it to the
// account's temp directory, and StartCorvane creates that directory when it is missing; an empty
// value skips the creation, yet the program is started all the same.
std::wstring g_strCorvaneFolder;

namespace {

// Held open for the whole run, so that a watcher which opens the name late
// still sees a set made when the panel went away.
HANDLE CorvaneExitEvent()
{
    // A function-local static, so one handle serves the whole process. TRUE makes the event
    // manual-reset: one SetEvent stays visible until StartCorvane resets it, and FALSE starts it
    // unsignalled.
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"CorvaneExitEvent");
    return event;
}

bool IsDirectory(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // would pass as a directory without the first test.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void SignalCorvaneExit()
{
    if (HANDLE event = CorvaneExitEvent())
        SetEvent(event);
}

bool CUlverinWnd::StartCorvane()
{
    // A running watcher is killed and looked up again. If it is still there, it is left to work
    // and the call answers true, so no second one is started beside it.
    if (FindProcessByExeName(L"Corvane")) {
        KillCorvaneProcess();
        if (FindProcessByExeName(L"Corvane"))
            return true;
    }
    const std::wstring program = GetExeDirectory() + L"Corvane";
    if (!IsFile(program)) {
        UlverinMessageBox(UlverinText(302), nullptr, UlverinText(301), 0);
        return false;
    }
    const std::wstring folder = g_strCorvaneFolder;
    if (!folder.empty() && !IsDirectory(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(CommonFunction::UnicodeToUtf8(folder), ec);
    }
    // An earlier panel of this run set the event as it went.
    if (HANDLE event = CorvaneExitEvent())
        ResetEvent(event);
    if (HANDLE process = winport::StartProcess(program, {folder}))
        CloseHandle(process);
    return true;
}

// Tree rows pass their name after the first backslash, so an account row matches and a deeper one
// does not: "top\ann" gives "ann", while "top\ann\personal" gives "ann\personal", which names no
// account and leaves the watcher alone.
void CUlverinWnd::WatchAccountFolder(const std::wstring& account)
{
    for (const AccountConfig& config : g_vecAccountConfig)
        if (config.userName == account) {
            g_strCorvaneFolder = config.tempDir;
            StartCorvane();
        }
}

// The upload callback is looked up when the worker calls it, not when the worker is made, so a
// host that sets m_uploadFiles later is still served. Without one the worker is told false.
bool CUlverinWnd::StartOfflineReplay()
{
    // One worker for the panel's whole life: a second one would replay the
    // same queue at the same time and send its operations twice.
    if (!m_offline)
        m_offline = std::make_unique<CThreadOfflineOperate>(
            this, [this](const TextList& files) { return m_uploadFiles && m_uploadFiles(files); });
    m_offline->StartPass();
    return true;
}

void CUlverinWnd::ShowNewFileMenu(DuiLib::CControlUI* button)
{
    if (!button)
        return;
    m_lastMenu = {};
    // Only the types with a template in Module/ are offered.
    const std::wstring module = CommonFunction::Utf8ToUnicode(GetProgramFolderA()) + L"Module/";
    for (const wchar_t* type : {L".docx", L".xlsx", L".pptx", L".txt"}) {
        const std::wstring t = type;
        // For ".docx" the template looked for is Module/docx.docx and the caption is "docx". The
        // item name keeps its dot.
        if (!IsFile(module + t.substr(1) + t))
            continue;
        m_lastMenu.names.push_back(t);
        m_lastMenu.texts.push_back(t.substr(1));
        m_lastMenu.enabled.push_back(true);
    }
    if (m_lastMenu.names.empty())
        return;
    // Ten plus 22 a row: one type gives 32, two give 54 and all four give 98.
    m_lastMenu.height = 10 + 22 * static_cast<int>(m_lastMenu.names.size());
    const RECT r = button->GetPos();
    OpenMenu(button, POINT{r.left, r.bottom}, true);
}

void CUlverinWnd::NewDocument()
{
    if (m_viewKind == 16 || m_viewKind == 14) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(318), 0);
        return;
    }
    const std::wstring type = g_strNewFileTemplate;
    // The type is a menu item name: one extension, never a path.
    if (type.size() < 2 || type[0] != L'.' || !IsSafePathComponent(type) || !m_pList)
        return;
    const std::wstring templ =
        CommonFunction::Utf8ToUnicode(GetProgramFolderA()) + L"Module/" + type.substr(1) + type;
    std::wstring folder = CurrentLocation().access;
    if (folder.empty())
        return;
    if (folder.back() != L'/')
        folder += L'/';
    std::wstring target = folder + UlverinText(157) + type;
    // A taken name is replaced by a free one rather than refused; the copy below still fails if
    // that name is taken in between.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        target = MakeUniqueFileName(target);
    // Never over a file that turned up meanwhile.
    CopyFileW(templ.c_str(), target.c_str(), TRUE);
    const std::string native = CommonFunction::UnicodeToUtf8(target);
    struct stat st;
    // Null times set the access and write time to now, so the document is dated by its creation
    // here whatever date the copy brought along.
    if (stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        utimensat(AT_FDCWD, native.c_str(), nullptr, 0);
    else
        CommonFunction::DebugTraceShortA("open't the file...%s...error\n", native.c_str());
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    wchar_t when[32];
    swprintf(when, 32, L"%4d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min);
    const std::wstring name = target.substr(target.rfind(L'/') + 1);
    LocalFileItem item(target);
    const int at = m_pList->InsertRow(m_pList->GetCount(), name.c_str(), L"");
    if (at < 0)
        return;
    m_pList->SetNameCell(at, L"Name", name.c_str(), item.GetIconPath().c_str());
    m_pList->SetCellText(at, 1, L"LastWriteTime", L"left", when, L"");
    m_pList->SetCellText(at, 2, L"Type", L"left", item.GetTypeName().c_str(), L"");
    m_pList->SetCellText(at, 3, L"Size", L"right", L"0KB", L"");
    m_pList->ClearSelection();
    m_pList->SelectItem(at);
    if (m_hHostWnd)
        UpdateWindow(m_hHostWnd);
    if (CControlUI* edit = m_pManager ? m_pManager->FindControl(L"ulverin_rename") : nullptr)
        PlaceEditOverRow(edit, at, name);
}
