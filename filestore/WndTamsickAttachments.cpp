// The attachment commands that hand work to the host: open the mail of an
// attachment and write a mail with the selected files.
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"

#include <sys/stat.h>

#include <set>

using namespace DuiLib;

namespace {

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
    const std::vector<std::wstring> parts = CommonFunction::tsplit(elementName, L"|");
    if (parts.size() < 4 || !IsPlainPathComponent(parts[2]))
        return std::wstring();
    return JoinPath(parts[3], parts[2]);
}

void CWndTamsick::OpenMailOfAttachment()
{
    if (!m_pList || m_pList->GetCurSel() < 0 || !openMailCallback)
        return;
    const std::wstring name = m_pList->GetItemAt(m_pList->GetCurSel())->GetName().GetData();
    openMailCallback(name.substr(0, name.find(L'|')));
}

void CWndTamsick::WriteMailWithSelection()
{
    if (!m_pList)
        return;
    const std::set<int>& selected = m_pList->GetSelectedIndices();
    std::set<std::wstring> names;
    for (int i : selected)
        names.insert(CTmList::CellText(m_pList->GetItemAt(i), L"Name"));
    if (names.size() < selected.size()) {
        ShowMessageBox(TmText(3302).c_str(), hostWindow, TmText(3335).c_str(), 0);
        return;
    }
    std::vector<std::wstring> paths;
    if (viewKind == kAttachmentCenter || viewKind == kAttachmentSearch) {
        for (int i : selected) {
            const std::wstring source = AttachmentSourcePath(m_pList->GetItemAt(i)->GetName().GetData());
            if (!source.empty())
                paths.push_back(source);
        }
    } else if (viewKind == kPersonalFolder || viewKind == kDesktop || viewKind == kDrive) {
        for (int i : selected) {
            const std::wstring name = m_pList->GetItemAt(i)->GetUserData().GetData();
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
