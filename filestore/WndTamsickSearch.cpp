// The search box: a filter of the rows shown (attachment centre, recycle
// bin) or a file search through the folder tree on a worker (folders).
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/ThreadFileSearch.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/TmList.h"

#include <cstdio>

using namespace DuiLib;

// Switches between a search and the normal view with one button, whose state is searchIdle.
// Starting stops the list worker and then, depending on the location, either hides rows that don't
// match or starts a worker that walks the current folder. Cancelling resets the search and reads
// the location again.
void CWndTamsick::ToggleSearch()
{
    if (!searchIdle) {
        ResetSearch();
        RefreshCurrent();
        return;
    }
    StartSearch();
}

void CWndTamsick::ShowSearchCancelButton()
{
    if (CControlUI* b = Find(L"btnsearch")) {
        b->SetAttribute(L"normalimage", L"Tamsick/MainWnd/btn_cancelsearch_common.png");
        b->SetAttribute(L"hotimage", L"Tamsick/MainWnd/btn_cancelsearch_hover.png");
        b->SetAttribute(L"pushedimage", L"Tamsick/MainWnd/btn_cancelsearch_click.png");
    }
    // Set even if the button isn't found, because ToggleSearch goes by this flag and not by the
    // images.
    searchIdle = false;
}

void CWndTamsick::StartSearch()
{
    if (!m_pSearch || m_pSearch->GetText().IsEmpty())
        return;
    // A listing still under way would go on adding rows among the filtered or found ones, so it is
    // stopped first.
    if (listThread)
        listThread->CancelAndWait();
    switch (viewKind) {
    case kAttachmentCenter:
    case kRecycleBin:
        FilterRows();
        break;
    case kPersonalFolder:
    case kDesktop:
    case kDrive:
    case kSearchResults: // a new text searches the same folder again
        StartFileSearch();
        break;
    default:
        break;
    }
}

void CWndTamsick::FilterRows()
{
    if (!m_pList)
        return;
    ShowSearchCancelButton();
    searchedText = m_pSearch->GetText().GetData();
    m_pList->ClearSelection();
    // The text is cut to 257 characters so that with its two asterisks the pattern has at most
    // 259, the same limit as for the names compared below.
    const std::wstring pattern = L"*" + std::wstring(m_pSearch->GetText().GetData()).substr(0, 257) + L"*";
    int matching = 0;
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        const bool match = WildcardMatchWide(m_pList->RowCell(i, L"Name").substr(0, 259), pattern);
        // Rows are only hidden, never removed, so the indices stay valid during the loop.
        m_pList->SetRowShown(i, match);
        matching += match ? 1 : 0;
    }
    m_pList->NeedUpdate();
    if (m_pBigIcon)
        m_pBigIcon->SetBkImage(L"Tamsick/MainWnd/Big_Search.png");
    if (m_pFileInfo1) {
        wchar_t text[128];
        swprintf(text, 128, L"%d%ls", matching, TmText(3221).c_str());
        m_pFileInfo1->SetText(text);
    }
}

void CWndTamsick::StartFileSearch()
{
    if (!m_pList)
        return;
    m_pList->ClearSelection();
    m_pList->SetColumns(kSearchResults);
    if (m_pFileInfo1)
        m_pFileInfo1->SetText(TmText(3224).substr(0, 127).c_str());
    if (m_pBigIcon)
        m_pBigIcon->SetBkImage(L"Tamsick/MainWnd/Big_Search.png");
    if (m_pFileInfo2)
        m_pFileInfo2->SetText(L"");
    const std::wstring pattern = L"*" + std::wstring(m_pSearch->GetText().GetData()).substr(0, 257) + L"*";
    // An earlier search, still walking or ended, makes way for this one.
    if (searchThread) {
        // The old worker is deleted by this call, so the pointer must be cleared before anything
        // can return below.
        StopAndDeleteWorker(searchThread, 5000);
        searchThread = nullptr;
    }
    // A search leaves currentKey alone, which is why a second search from the results starts in
    // the same folder.
    auto* worker = new CThreadFileSearch(hostWindow, currentKey, pattern);
    if (!worker->BeginThread()) {
        delete worker;
        return;
    }
    // Only a worker that is running is recorded, and only then do the button and viewKind change
    // to the search state.
    searchThread = worker;
    searchedText = m_pSearch->GetText().GetData();
    ShowSearchCancelButton();
    viewKind = kSearchResults;
    if (m_pVerNewFileTool)
        m_pVerNewFileTool->SetVisible(false);
}
