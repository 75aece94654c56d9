// The contacts tab at size: list, tree, search and the new-contact window
// timed with painting, the toolkit's plain list filled with the same rows in
// the same run.
#include "client/message/MailRecords.h"
#include "client/ui/frame/Panels.h"
#include "common/CppSQLite3.h"
#include "contacts/view/CustomList.h"
#include "contacts/view/DirectoryTree.h"
#include "contacts/view/NewContactWnd.h"
#include "toolkit/ToolkitTestWindow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace DuiLib;
using namespace ZennortContactDll;
namespace fs = std::filesystem;

namespace {

const wchar_t kLayout[] = LR"(<Window size="1100,700">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <HorizontalLayout>
    <ContactMainWnd/>
    <List name="plain" width="300" vscrollbar="true">
      <ListHeader height="30"><ListHeaderItem text="Name" width="100"/><ListHeaderItem text="Email" width="180"/></ListHeader>
    </List>
  </HorizontalLayout>
</Window>)";

class Host : public toolkit_test::CTestWnd
{
public:
    Host() : CTestWnd(kLayout, L"ZennortBench") {}
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"ContactMainWnd")
            return panel = GetContactMainWnd(&m_PaintManager, language);
        return CTestWnd::CreateControl(cls);
    }
    int language = 1;
    CContactMainWnd* panel = nullptr;
};

double Ms(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

void Settle(Host& w)
{
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    DuiPumpPending();
}

fs::path MakeBook()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    const fs::path dir = fs::temp_directory_path() / ("contacts_view_bench_" + std::to_string(::getpid())) / "BindUser";
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir);
    fs::copy_file(fs::path(bin ? bin : "bin") / "Module" / "ContactsDB.sqlite", dir / "ContactsDB.sqlite");
    CppSQLite3DB db;
    db.open((dir / "ContactsDB.sqlite").c_str());
    std::string sql = "BEGIN;INSERT INTO OrgnazitionAdrBook VALUES ('c', '', '1', NULL, 'a.example.org', 'Acme');";
    for (int d = 0; d < 300; ++d)
        sql += "INSERT INTO OrgnazitionAdrBook VALUES ('d" + std::to_string(d) + "', 'c', '1', NULL, 'a.example.org', 'Dept " +
               std::to_string(d) + "');";
    for (int p = 0; p < 3000; ++p)
        sql += "INSERT INTO OrgnazitionAdrBook VALUES ('p" + std::to_string(p) + "', 'd0', '-1', 'person" +
               std::to_string(p) + "@a.example.org', 'a.example.org', 'Person " + std::to_string(p) + "');";
    for (int p = 0; p < 3000; ++p)
        sql += "INSERT INTO ABPerson (ID, First, Last, Email) VALUES (" + std::to_string(p + 1) + ", 'Friend', '" +
               std::to_string(p) + "', 'friend" + std::to_string(p) + "@home.example');";
    sql += "COMMIT;";
    sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr);
    return dir / "ContactsDB.sqlite";
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* bin = std::getenv("MAIL_BIN_DIR");
    CPaintManagerUI::SetResourcePath(DuiFromUtf8(std::string(bin ? bin : "bin") + "/skin/").c_str());
    const fs::path book = MakeBook();
    Host w;
    w.Create(nullptr, L"Zennort", WS_POPUP, 0, 0, 0, 1100, 700);
    w.ShowWindow(true);
    DuiPumpPending();
    if (!w.panel)
        return 1;
    UpdateSafeRecord record;
    record.strContactsDbPath = book.wstring();
    std::list<MailAccountInfo> accounts(1);
    accounts.front().aEmailAddress = L"alice@a.example.org";
    accounts.front().aEnterpriseContactsSerAddr = L"http://127.0.0.1:9";
    w.PM().SendNotify(w.panel, L"UpdateSafe", reinterpret_cast<WPARAM>(&accounts), reinterpret_cast<LPARAM>(&record));
    Settle(w);

    auto t = std::chrono::steady_clock::now();
    w.panel->FillContactList("d0", kCorporateKind, L"a.example.org");
    Settle(w);
    std::printf("contacts_list_fill_3000: %.1f ms (%d rows)\n", Ms(t), w.panel->ContactList->GetCount());
    // The floor under any list of these records: 3,000 fresh ones made.
    t = std::chrono::steady_clock::now();
    {
        std::vector<ContactData> records(3000);
        std::printf("peer_fresh_records_3000: %.1f ms (%zu bytes each)\n", Ms(t), sizeof(records[0]));
    }
    auto* plain = w.Get<CListUI>(L"plain");
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000; ++i) {
        auto* r = new CListTextElementUI;
        plain->Add(r);
        r->SetText(0, (L"Person " + std::to_wstring(i)).c_str());
        r->SetText(1, (L"person" + std::to_wstring(i) + L"@a.example.org").c_str());
    }
    Settle(w);
    std::printf("peer_plain_list_fill_3000: %.1f ms\n", Ms(t));

    t = std::chrono::steady_clock::now();
    w.panel->RebuildTree();
    Settle(w);
    std::printf("contacts_tree_rebuild_300_departments: %.1f ms (%d items)\n", Ms(t), w.panel->GroupTree->GetCount());

    static_cast<CEditUI*>(w.Find(L"SearchEdit"))->SetText(L"e");
    t = std::chrono::steady_clock::now();
    w.panel->RunSearch();
    Settle(w);
    std::printf("contacts_search_6000: %.1f ms (%d hits)\n", Ms(t), w.panel->ContactList->GetCount());
    // The new-contact window, from its creation until its first paint.
    t = std::chrono::steady_clock::now();
    auto* entry = new CNewContactWnd(w.panel->PersonalNode);
    entry->HostManager = &w.PM();
    entry->Create(w, L"NewGroupWnd", 0x10CF0000, 0x110);
    entry->ShowWindow(true);
    UpdateWindow(entry->GetHWND());
    DuiPumpPending();
    std::printf("contacts_new_contact_window_shown: %.1f ms\n", Ms(t));
    DestroyWindow(entry->GetHWND());
    DuiPumpPending();

    DestroyWindow(w);
    DuiPumpPending();
    fs::remove_all(book.parent_path().parent_path());
    return 0;
}
