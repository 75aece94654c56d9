/*
 * Shows the properties of one cloud node: its basic data and remark, its history log and, for a
 * file, its versions. The constructor takes the account and node id out of the access path, and
 * InitWindow fills the first page from the locally stored row. Notify drives the rest: opening a
 * tab fetches its list from the service, and the buttons edit the remark or download a version.
 * Without a connection, a remark or download is stored as an offline operation instead. The row in
 * m_node is shared by these steps, which take the rights, the id and the last saved remark from
 * it.
 */
#include "cloud/view/CloudFileAttribute.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinWnd.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/controls/CustomList.h"
#include "common/HttpRequest.h"
#include "platform/win/Debug.h"
#include "platform/win/Shell.h"

#include <cwchar>
#include <utility>

using namespace DuiLib;

namespace {

// Window texts, shared by every properties window of the library.
constexpr int kTextIds[] = {1601, 1602, 1603, 1604, 1605, 1606, 1607, 1608, 1609, 1610, 1611, 1612,
                            1613, 1614, 1615, 1616, 1617, 1618, 1619, 1620, 1621, 1622, 1623, 1701};
// g_texts runs parallel to kTextIds: the text of id 1606 sits at index 5 and that of 1701 at index
// 23. A new id needs no other change here, as the count follows the array.
constexpr int kTextCount = sizeof(kTextIds) / sizeof(kTextIds[0]);
std::wstring g_texts[kTextCount];
// The window whose InitWindow ran last. Each place that clears it compares with this first, so an
// older window that closes does not wipe out a newer one.
CWndCloudFileAttribute* g_pShown = nullptr;

std::wstring Text(int id)
{
    for (int i = 0; i < kTextCount; ++i)
        if (kTextIds[i] == id)
            return g_texts[i];
    return std::wstring();
}

std::string U8(const std::wstring& text)
{
    return CUlverinCharConvert().WideToMbs(text);
}

std::wstring W(const std::string& text)
{
    return CUlverinCharConvert().MbsToWide(text);
}

std::wstring Escaped(const std::wstring& text)
{
    return std::wstring(CRenderEngine::EscapeHtmlText(text.c_str()));
}

// Cuts the text to 259 characters. The terminator is set by hand because wcsncpy writes none when
// the source has 259 characters or more.
void CopyCut(wchar_t (&buffer)[260], const std::wstring& text)
{
    std::wcsncpy(buffer, text.c_str(), 259);
    buffer[259] = 0;
}

// Empty fields are kept so that positions stay fixed: "a||b" gives "a", "" and "b", and an empty
// text gives one empty field.
std::vector<std::wstring> Fields(const std::wstring& text)
{
    std::vector<std::wstring> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(L'|', from);
        out.push_back(text.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos)
            return out;
        from = at + 1;
    }
}

bool Online()
{
    CNetworkStatusWatcher::GetInstance();
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

// Null both when the name is not in the layout and when the control is of another class, so
// callers check the result.
template <class T> T* Find(CPaintManagerUI& pm, const wchar_t* name)
{
    return dynamic_cast<T*>(pm.FindControl(name));
}

} // namespace

std::wstring TranslateHistorySource(const std::wstring& source)
{
    // Cuts at the first 端, so "网页端" becomes "网页" and finds its text. Without that character, find
    // gives npos and substr keeps the whole source. A source with no translation is returned in
    // its cut form.
    std::wstring s = source.substr(0, source.find(L'端'));
    if (s == L"网页")
        return UlverinText(199);
    if (s == L"未知")
        return UlverinText(300);
    return s;
}

std::wstring TranslateHistoryEvent(const std::wstring& event)
{
    static const std::pair<const wchar_t*, int> table[] = {
        {L"查看版本", 237}, {L"查看日志", 238}, {L"备注", 239},   {L"上传", 110},
        {L"打开", 111},     {L"写信", 112},     {L"下载", 113},   {L"剪切", 114},
        {L"复制", 115},     {L"删除", 116},     {L"重命名", 117}, {L"属性", 118},
        {L"分享", 119},     {L"新建", 196},     {L"还原", 130},   {L"移动到", 200},
    };
    // The whole event must match. One outside the table comes back as the service sent it, but a
    // known one whose id has no text becomes empty.
    for (const auto& [chinese, id] : table)
        if (event == chinese)
            return UlverinText(id);
    return event;
}

std::wstring LocalizedRowName(const std::wstring& name, int language)
{
    // The enterprise recycle bin first: its captions hold shorter ones.
    static const struct
    {
        int id;
        const wchar_t* english;
        const wchar_t* chinese;
    } captions[] = {
        {108, L"Enterprise cloud disk recycle bin", L"企业云盘回收站"},
        {101, L"Security cloud disk", L"安全云盘"},
        {102, L"Personal cloud disk", L"个人云盘"},
        {103, L"My cloud disk", L"我的云盘"},
        {104, L"My share", L"我的分享"},
        {105, L"Email big attachments", L"邮件大附件"},
        {106, L"Cloud disk recycle bin", L"云盘回收站"},
        {107, L"Enterprise cloud disk", L"企业云盘"},
    };
    // Language 0 looks for the English captions and 1 for the Chinese ones, that is, for a name
    // still in the other language: FillHistoryLog takes 1 as English. Any other language leaves
    // the name alone.
    if (language != 0 && language != 1)
        return name;
    std::wstring out = name;
    // The loop does not stop at a hit, so later captions are also searched for in text already
    // replaced. Only the first occurrence of each caption is exchanged, and the rest of the name
    // stays around it.
    for (const auto& c : captions) {
        const std::wstring from = language == 0 ? c.english : c.chinese;
        const size_t at = out.find(from);
        if (at != std::wstring::npos)
            out.replace(at, from.size(), UlverinText(c.id));
    }
    return out;
}

CWndCloudFileAttribute::CWndCloudFileAttribute(const std::wstring& accessPath, HWND hostWnd,
                                               const std::wstring& location, const std::wstring& displayPath,
                                               const std::wstring& sizeText)
    : m_hostWnd(hostWnd), m_sizeText(sizeText), m_displayPath(displayPath), m_accessPath(accessPath),
      m_node(std::make_shared<CloudFileCache>())
{
    // The account is the part before the first '|' and the node id the part after the last:
    // "a|b|c|d" gives "a" and "d". A path without '|' is used whole for both.
    CopyCut(m_account, accessPath.substr(0, accessPath.find(L'|')));
    const size_t last = accessPath.rfind(L'|');
    CopyCut(m_nodeId, last == std::wstring::npos ? accessPath : accessPath.substr(last + 1));
    CopyCut(m_location, location);
    // Without the library, g_texts keeps what an earlier window loaded, or stays empty.
    if (GetControlTextLibrary())
        ReloadControlTexts(g_texts, kTextIds, kTextCount);
}

CWndCloudFileAttribute::~CWndCloudFileAttribute()
{
    if (g_pShown == this)
        g_pShown = nullptr;
}

CWndCloudFileAttribute* CWndCloudFileAttribute::Shown()
{
    return g_pShown;
}

void CWndCloudFileAttribute::OnFinalMessage(HWND hWnd)
{
    // The window can go before the object does, so the pointer is cleared here as well as in the
    // destructor.
    if (g_pShown == this)
        g_pShown = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
}

CControlUI* CWndCloudFileAttribute::CreateControl(LPCTSTR)
{
    return nullptr;
}

LRESULT CWndCloudFileAttribute::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A double click on the caption does not maximise the window.
    if (msg == WM_NCLBUTTONDBLCLK)
        return 0;
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CWndCloudFileAttribute::SetTexts()
{
    auto set = [&](const wchar_t* name, int id) {
        if (CControlUI* c = m_PaintManager.FindControl(name))
            c->SetText(Text(id).c_str());
    };
    if (auto* title = Find<CLabelUI>(m_PaintManager, L"ulverin_title")) {
        title->SetText(Text(1601).c_str());
        // Before the host gives a skin colour the layout's colour stays.
        if (DWORD color = GetControlSkinColor())
            title->SetTextColor(color);
    }
    if (CControlUI* close = m_PaintManager.FindControl(L"ulverin_closebtn"))
        close->SetToolTip(Text(1602).c_str());
    set(L"ulverin_optBasicInfo", 1603);
    set(L"ulverin_optHistiryLogs", 1604);
    set(L"ulverin_optHistiryVersions", 1605);
    // The order matters: caption i takes id 1606 + i, from 1606 for the location to 1612 for the
    // remark. Moving a name in the array would give it another's text.
    const wchar_t* captions[] = {L"ulverin_location",   L"ulverin_size",     L"ulverin_createtime",
                                 L"ulverin_modifytime", L"ulverin_founders", L"ulverin_owner",
                                 L"ulverin_remark"};
    for (int i = 0; i < 7; ++i)
        set(captions[i], 1606 + i);
    set(L"ulverin_btnRemark", 1613);
    set(L"ulverin_user", 1614);
    set(L"ulverin_from", 1615);
    set(L"ulverin_action", 1616);
    set(L"ulverin_time", 1617);
    set(L"ulverin_modifier", 1618);
    set(L"ulverin_modificationdate", 1619);
    set(L"ulverin_versionnumber", 1620);
    set(L"ulverin_operation", 1621);
    set(L"ulverin_okbtn", 1622);
    set(L"ulverin_cancelbtn", 1623);
}

void CWndCloudFileAttribute::InitWindow()
{
    // Any of these pointers stays null when the layout lacks the control, which is why later uses
    // test them.
    m_pFileName = Find<CEditUI>(m_PaintManager, L"ulverin_filename_edit");
    m_pLocation = Find<CEditUI>(m_PaintManager, L"ulverin_location_edit");
    m_pSize = Find<CEditUI>(m_PaintManager, L"ulverin_size_edit");
    m_pCreation = Find<CEditUI>(m_PaintManager, L"ulverin_creation_edit");
    m_pModification = Find<CEditUI>(m_PaintManager, L"ulverin_modification_edit");
    m_pCreator = Find<CEditUI>(m_PaintManager, L"ulverin_creater_edit");
    m_pOwner = Find<CEditUI>(m_PaintManager, L"ulverin_owner_edit");
    m_pLogList = Find<CListUI>(m_PaintManager, L"ulverin_log_list");
    m_pRemark = Find<CRichEditUI>(m_PaintManager, L"ulverin_remark_edit");
    m_pRemarkButton = Find<CButtonUI>(m_PaintManager, L"ulverin_btnRemark");
    m_pVersionList = Find<CListUI>(m_PaintManager, L"ulverin_version_list");
    m_pOptBasic = Find<COptionUI>(m_PaintManager, L"ulverin_optBasicInfo");
    m_pOptLogs = Find<COptionUI>(m_PaintManager, L"ulverin_optHistiryLogs");
    m_pOptVersions = Find<COptionUI>(m_PaintManager, L"ulverin_optHistiryVersions");
    SetTexts();
    g_pShown = this;

    CSqliteCloudStorage::SelectRowByAccessPath(*m_node, U8(m_accessPath));
    const CCloudFileInfo& info = m_node->m_info;
    std::wstring picture;
    // An id starting with 'd' is shown as a file. Any other, such as "f-mybox", or an empty one
    // gets the folder picture and has its version tab and list hidden.
    if (info.id.empty() || info.id[0] != 'd') {
        picture = L"Ulverin/UlverinWnd/Big_Folder.png";
        if (m_pOptVersions)
            m_pOptVersions->SetVisible(false);
        if (m_pVersionList)
            m_pVersionList->SetVisible(false);
    } else {
        // Made below the program folder's skin, which need not be the window's.
        picture = GetSkinDirectory() + GetCachedShellIconPath(W(info.name), true);
    }
    if (CControlUI* icon = m_PaintManager.FindControl(L"ulverin_labBigIcon"))
        icon->SetBkImage(picture.c_str());

    auto fill = [](CEditUI* edit, const std::wstring& text) {
        if (edit)
            edit->SetText(text.c_str());
    };
    fill(m_pFileName, W(info.name));
    fill(m_pLocation, m_location);
    fill(m_pSize, W(info.viewSize));
    // With an empty id there is no node to date, so both date fields stay blank.
    fill(m_pCreation, info.id.empty() ? std::wstring() : FormatNodeDate(info.createDate));
    fill(m_pModification, info.id.empty() ? std::wstring() : FormatNodeDate(info.operatorDate));
    fill(m_pCreator, W(info.createId));
    fill(m_pOwner, W(info.ownerId));
    if (m_pRemark) {
        // The same read-only look that SaveRemark restores after an edit.
        m_pRemark->SetAttribute(L"bordercolor", L"#FFFFFFFF");
        m_pRemark->SetReadOnly(true);
        m_pRemark->SetText(W(info.remark).c_str());
    }
}

void CWndCloudFileAttribute::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"ulverin_closebtn" || name == L"ulverin_cancelbtn") {
            // Result 2 stands for closing without saving, and drops a remark still being edited;
            // OK closes with 1.
            Close(2);
        } else if (name == L"ulverin_okbtn") {
            // A remark being edited is kept, as "Save" would keep it.
            if (m_editingRemark)
                SaveRemark();
            Close(1);
        } else if (name == L"ulverin_btnRemark") {
            OnRemarkButton();
        } else if (name == L"ulverin_operator_download") {
            DownloadVersion(msg);
        }
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        auto* tabs = Find<CTabLayoutUI>(m_PaintManager, L"ulverin_switch");
        if (name == L"ulverin_optBasicInfo") {
            if (tabs)
                tabs->SelectItem(0);
        } else if (name == L"ulverin_optHistiryLogs") {
            if (tabs)
                tabs->SelectItem(1);
            // The log is fetched only when its tab is opened, on this thread, so the window waits
            // for the answer.
            if (!m_logsLoaded)
                FillHistoryLog();
        } else if (name == L"ulverin_optHistiryVersions") {
            if (tabs)
                tabs->SelectItem(2);
            if (!m_versionsLoaded)
                FillVersions();
        }
    }
    WindowImplBase::Notify(msg);
}

void CWndCloudFileAttribute::FillHistoryLog()
{
    std::vector<CCloudHistoryNode> events;
    CUlverinRequestInterface request(m_account);
    request.GetHistory(events, m_nodeId, 0, 20);
    const bool english = CUlverinWnd::Language() == 1;
    for (const CCloudHistoryNode& e : events) {
        if (!m_pLogList)
            break;
        auto* row = new CListTextElementUIEx;
        // A row that the list did not take has no owner and must be deleted here; once added, it
        // belongs to the list.
        if (!m_pLogList->Add(row)) {
            delete row;
            continue;
        }
        std::wstring source = W(e.eventSource), event = W(e.event);
        if (english) {
            source = TranslateHistorySource(source);
            event = TranslateHistoryEvent(event);
        }
        // The list shows markup: the service's texts are escaped.
        row->SetText(0, Escaped(W(e.eventByName)).c_str());
        row->SetText(1, Escaped(W(e.eventIp)).c_str());
        row->SetText(2, Escaped(source).c_str());
        row->SetText(3, Escaped(event).c_str());
        row->SetText(4, FormatNodeDate(e.eventDate).c_str());
        for (int i = 0; i < 5; ++i)
            row->m_uColumnTextStyle[i] = 5;
    }
    // Set even when the request brought no events, so the log is asked for once per window.
    m_logsLoaded = true;
}

void CWndCloudFileAttribute::FillVersions()
{
    bool complete = true;
    std::vector<CCloudFileVersion> versions;
    CUlverinRequestInterface request(m_account);
    request.GetFileVersions(m_nodeId, 0, 10, versions);
    for (const CCloudFileVersion& v : versions) {
        if (v.timeout == "-1")
            complete = false;
        // One builder for all rows: the layout file is read for the first.
        CControlUI* built = nullptr;
        if (m_rowBuilder) {
            built = m_rowBuilder->Create(this, &m_PaintManager);
        } else {
            m_rowBuilder = std::make_unique<CDialogBuilder>();
            built = m_rowBuilder->Create(L"Ulverin/ulverinhistory_version_list_item.xml",
                                         static_cast<LPCTSTR>(nullptr), this, &m_PaintManager);
        }
        auto* row = dynamic_cast<CContainerUI*>(built);
        if (!row) {
            // built may hold a control of another class, which nobody owns yet; deleting null does
            // nothing.
            delete built;
            OutputDebugStringW(L"create history versions container failed!\n");
            return;
        }
        // Sub-controls are found by name once the row is in the window.
        row->SetFixedHeight(30);
        if (!m_pVersionList || !m_pVersionList->Add(row)) {
            delete row;
            continue;
        }
        auto* user = dynamic_cast<CLabelUI*>(row->FindSubControl(L"ulverin_operator_user"));
        auto* date = dynamic_cast<CLabelUI*>(row->FindSubControl(L"ulverin_operator_data"));
        auto* number = dynamic_cast<CLabelUI*>(row->FindSubControl(L"ulverin_version_id"));
        auto* button = dynamic_cast<CButtonUI*>(row->FindSubControl(L"ulverin_operator_download"));
        if (button)
            button->SetText(Text(1701).c_str());
        // By now the list owns the row, so it is left there without these texts and must not be
        // deleted.
        if (!user || !date || !number) {
            OutputDebugStringW(L"history versions container find subcontrol failed!\n");
            continue;
        }
        // Without an operator name the account stands in. The text is cut at its last '@', so
        // "name@host" is shown as "name".
        std::wstring who = v.operatorName.empty() ? std::wstring(m_account) : W(v.operatorName);
        if (const size_t at = who.rfind(L'@'); at != std::wstring::npos)
            who.resize(at);
        user->SetText(Escaped(who).c_str());
        date->SetText(FormatNodeDate(v.operatorDate).c_str());
        number->SetText(std::to_wstring(v.version).c_str());
        // The row carries its size, while the button carries its version and, in its tag, a
        // pointer to the row. For version 3 of 2048 bytes, DownloadVersion reads "3" from the
        // button and "2048" through the tag.
        row->SetUserData(std::to_wstring(static_cast<long long>(v.logicSize)).c_str());
        if (!button)
            continue;
        // A button without the download right gets no tag either, and DownloadVersion turns away a
        // sender whose tag is 0.
        if (m_node->m_info.nodeRights & kRightDownload) {
            button->SetTag(reinterpret_cast<UINT_PTR>(row));
            button->SetUserData(std::to_wstring(v.version).c_str());
        } else {
            button->SetEnabled(false);
            button->SetToolTip(UlverinText(321).c_str());
        }
    }
    m_versionsLoaded = complete;
}

// Stores an offline record or sends the host one line of fields joined by '|'. If no value holds a
// '|', the version is the thirteenth field, after the empty target folder. The host receives a
// pointer to a local string, valid because SendMessage returns only after the message is handled.
void CWndCloudFileAttribute::DownloadVersion(TNotifyUI& msg)
{
    bool offline = false;
    if (!Online()) {
        // In the plain message box, type 1 offers OK and Cancel, and the answer 1 is OK; anything
        // else gives up the download.
        if (UlverinMessageBox(UlverinText(302), m_hostWnd, UlverinText(317), 1) != 1)
            return;
        offline = true;
    }
    if (!msg.pSender || !msg.pSender->GetTag()) {
        OutputDebugStringW(
            L"failed to find the listcontainerelement which clicking on the download button! \n");
        return;
    }
    const std::wstring fileName = m_pFileName ? std::wstring(m_pFileName->GetText()) : std::wstring();
    const std::vector<std::wstring> fields = Fields(m_accessPath);
    // fields[3] is used on its own further down, so fewer than four fields cannot be served.
    if (fields.size() < 4)
        return;
    // The clicked row's version, with that version's own size: the transfer
    // refuses an answer of another size than it was told.
    const std::wstring version = msg.pSender->GetUserData().GetData();
    const std::wstring rowSize =
        reinterpret_cast<CControlUI*>(msg.pSender->GetTag())->GetUserData().GetData();
    const std::wstring size = rowSize.empty() ? m_sizeText : rowSize;
    // The key keeps the first three fields and the last: "a|b|c|d|e" gives "a|b|c|e", while a path
    // of four fields stays as it is.
    const std::wstring key = fields[0] + L"|" + fields[1] + L"|" + fields[2] + L"|" + fields.back();
    // Looked up before the offline branch, so a missing account or unreadable address also keeps
    // an offline record from being stored.
    CCloudAccountInfo* account = FindAccount(fields[0]);
    UrlParts server;
    // Without its account or a readable address the file cannot be fetched.
    if (!account || !CrackUrl(account->m_strServerUrl, server))
        return;
    const std::wstring local = PrepareLocalCopyPlace(m_displayPath, m_accessPath);
    if (local.empty())
        return;
    if (offline) {
        // The size goes into m_strNewName and the version into m_strTargetParent, despite those
        // names; code that replays a kOfflineDownload record must read them from there.
        OfflineOperationRecord record;
        record.m_nType = kOfflineDownload;
        record.m_strId = U8(key);
        record.m_strAccount = U8(fields[0]);
        record.m_strLocalPath = U8(local);
        record.m_strNewName = U8(size);
        record.m_strRemark = U8(fields.back());
        record.m_strTargetParent = U8(version);
        CSqliteCloudStorage::SaveOfflineOperation(record);
        return;
    }
    // After the fourth access-path field: no target folder (the host asks
    // where to save), then the version.
    const std::wstring line = key + L"|" + fileName + L"|" + size + L"|" + server.scheme + L"|" + server.host +
                              L"|" + std::to_wstring(server.port) + L"|" + local + L"|" + fields[3] + L"||" +
                              version;
    ::SendMessage(m_hostWnd, UM_DOWNLOAD_FILES, 0, reinterpret_cast<LPARAM>(&line));
}

void CWndCloudFileAttribute::OnRemarkButton()
{
    if (!m_pRemark || !m_pRemarkButton)
        return;
    // One button serves both steps: the first click opens the field for editing, the next one
    // saves it. m_editingRemark tells them apart, and also tells the OK button whether there is a
    // remark to save.
    if (!m_editingRemark) {
        m_editingRemark = true;
        m_pRemark->SetAttribute(L"bordercolor", L"#FFE6E6E6");
        m_pRemark->SetReadOnly(false);
        m_pRemark->SetFocus();
        m_pRemarkButton->SetText(UlverinText(166).c_str());
        return;
    }
    SaveRemark();
}

void CWndCloudFileAttribute::SaveRemark()
{
    if (!m_pRemark || !m_pRemarkButton)
        return;
    // Editing ends before the text is compared or sent, so the field is read-only again whether
    // the remark is unchanged, saved or fails to save.
    m_editingRemark = false;
    m_pRemark->SetAttribute(L"bordercolor", L"#FFFFFFFF");
    m_pRemark->SetReadOnly(true);
    m_pRemarkButton->SetText(UlverinText(165).c_str());
    // Compared as UTF-8, the form in which the row holds its remark. An unchanged text costs no
    // request and no offline record.
    const std::string text = U8(std::wstring(m_pRemark->GetText()));
    if (text == m_node->m_info.remark)
        return;
    bool saved = false;
    if (Online()) {
        CUlverinRequestInterface request(m_account);
        saved = request.AddRemark(m_nodeId, W(text));
    } else {
        OfflineOperationRecord record;
        record.m_nType = kOfflineRemark;
        record.m_strAccount = U8(m_account);
        // The bare node id, unlike the joined key that DownloadVersion puts in this field.
        record.m_strId = m_node->m_info.id;
        record.m_strRemark = text;
        saved = CSqliteCloudStorage::SaveOfflineOperation(record);
    }
    if (!saved) {
        UlverinMessageBox(UlverinText(302), nullptr, UlverinText(332), 0);
        return;
    }
    // Taken over only after a success. After a failure the old remark stays, so saving the same
    // text again is not mistaken for no change.
    m_node->m_info.remark = text;
    // InitWindow reads the remark from this stored row, so without the update the next window
    // would show the old one.
    CSqliteCloudStorage::SetRowRemark(U8(m_accessPath), text);
}
