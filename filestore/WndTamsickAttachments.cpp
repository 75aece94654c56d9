// The attachment commands that hand work to the host: open the mail of an
// attachment and write a mail with the selected files.
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/WndBrowseFolder.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"

#include <sys/stat.h>

#include <set>

using namespace DuiLib;

namespace {

// Gives 0 for a missing path, a folder and also a link, because lstat looks at the link itself.
// The caller can therefore refuse all of these, and empty files, with one comparison against 0.
uint64_t EntrySize(const std::wstring& path)
{
    struct stat st;
    if (lstat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

} // namespace

std::wstring AttachmentSourcePath(const std::wstring& elementName)
{
    // For "12|0|a.pdf|/mail/7" parts[2] is a.pdf and parts[3] is /mail/7, so the result is a.pdf
    // inside that folder. The name is tested before it is joined, and parts after the fourth are
    // ignored.
    const std::vector<std::wstring> parts = CommonFunction::tsplit(elementName, L"|");
    if (parts.size() < 4 || !IsPlainPathComponent(parts[2]))
        return std::wstring();
    return JoinPath(parts[3], parts[2]);
}

void CWndTamsick::OpenMailOfAttachment()
{
    if (!m_pList || m_pList->GetCurSel() < 0 || !openMailCallback)
        return;
    const std::wstring name = m_pList->RowName(m_pList->GetCurSel());
    // The mail id is what stands before the first bar: "12|0|a.pdf|/mail/7" passes "12". Without a
    // bar, find gives npos and the whole name is passed.
    openMailCallback(name.substr(0, name.find(L'|')));
}

void CWndTamsick::SaveAttachments()
{
    // The selection is tested as well as the current row, because chosen.front() below needs at
    // least one entry.
    if (!m_pList || m_pList->GetCurSel() < 0 || m_pList->GetSelectedIndices().empty() ||
        (viewKind != kAttachmentCenter && viewKind != kAttachmentSearch))
        return;
    // The attachments themselves, taken before the dialog: a listing while it
    // is open may give their row numbers to others.
    std::vector<std::pair<std::wstring, std::wstring>> chosen;
    for (int row : m_pList->GetSelectedIndices())
        chosen.emplace_back(AttachmentSourcePath(m_pList->RowName(row)), m_pList->RowUserData(row));
    HWND paint = m_pManager ? m_pManager->GetPaintWindow() : hostWindow;
    {
        // The dialog starts from the first attachment's name. The outcome is read from
        // lastSaveFolder and saveAsFilePath, not from the dialog object, which is gone by then.
        CWndBrowseFolder dialog(chosen.front().second);
        if (!dialog.Create(hostWindow, TmText(3157).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE))
            return;
        dialog.CenterWindow();
        if (dialog.ShowModal() != 1)
            return;
    }
    // The list may have changed while the dialog ran.
    if (m_bClosing || !m_pList)
        return;
    auto packet = std::make_shared<CopyFileInfo>();
    packet->hostWindow = hostWindow;
    packet->targetFolder = lastSaveFolder;
    const size_t slash = saveAsFilePath.find_last_of(L'/');
    // Keeps the trailing slash, so names can be appended directly: "/home/u/a.pdf" gives
    // "/home/u/". Without a slash it stays empty, and then just the first attachment can be saved.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : saveAsFilePath.substr(0, slash + 1);
    for (size_t k = 0; k < chosen.size(); ++k) {
        const auto& [source, name] = chosen[k];
        // The first file goes to saveAsFilePath as a whole, so its own name is not tested. Later
        // names are appended to the folder and must be plain ones. A refused entry gets its
        // message and the rest go on.
        if (source.empty() || (k > 0 && !IsPlainPathComponent(name))) {
            DebugTraceA("OnClickMenuMenuSaveAttach CommonFunction::tsplit error\n");
            ShowMessageBox(TmText(3302).c_str(), paint, TmText(3334).c_str(), 0);
            if (chosen.size() == 1)
                return;
            continue;
        }
        if (k > 0 && folder.empty())
            break;
        packet->renames.emplace_back(source, k == 0 ? saveAsFilePath : folder + name);
    }
    if (!packet->renames.empty())
        RunCopyWorker(packet);
}

void CWndTamsick::WriteMailWithSelection()
{
    if (!m_pList)
        return;
    // An empty selection passes the duplicate test and reaches the callback with an empty list.
    const std::set<int>& selected = m_pList->GetSelectedIndices();
    std::set<std::wstring> names;
    for (int i : selected)
        names.insert(m_pList->RowCell(i, L"Name"));
    // The set holds equal names once: three rows with two called a.pdf give two names, and 2 < 3
    // refuses the mail.
    if (names.size() < selected.size()) {
        ShowMessageBox(TmText(3302).c_str(), hostWindow, TmText(3335).c_str(), 0);
        return;
    }
    std::vector<std::wstring> paths;
    if (viewKind == kAttachmentCenter || viewKind == kAttachmentSearch) {
        for (int i : selected) {
            const std::wstring source = AttachmentSourcePath(m_pList->RowName(i));
            if (!source.empty())
                paths.push_back(source);
        }
    } else if (viewKind == kPersonalFolder || viewKind == kDesktop || viewKind == kDrive) {
        // One unsuitable row refuses the whole mail here, while the attachment branch above just
        // leaves out rows without a source.
        for (int i : selected) {
            const std::wstring name = m_pList->RowUserData(i);
            const std::wstring path = JoinPath(currentKey, name);
            // Folders and empty files cannot be attached.
            if (!IsPlainPathComponent(name) || EntrySize(path) == 0) {
                ShowMessageBox(TmText(3302).c_str(), nullptr, TmText(3336).c_str(), 0);
                return;
            }
            paths.push_back(path);
        }
    }
    if (writeMailCallback)
        writeMailCallback(paths);
}
