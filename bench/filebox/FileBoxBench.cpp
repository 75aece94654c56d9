// The file box at scale (20,000 entries, or as many as the first argument
// says), each figure beside a peer measured in the same run:
//  - a folder of 20,000 files (on the scratch encrypted volume when FUSE is
//    usable, else a temporary folder) through the list worker to a host
//    window in batches of 50: time to the first batch and to the end, beside
//    the first name read from the folder and a bare directory walk with stat
//    of the same folder;
//  - 20,000 rows into the file list and painted, with the peak memory after;
//  - sorting 20,000 rows of the file list by Size, beside std::stable_sort
//    of the same texts;
//  - the attachment centre of 20,000 mails with 30,000 attachments through
//    the list worker, beside a bare SQLite read of the same mails.
#include "filestore/TamsickTexts.h"
#include "bench/BenchTime.h"
#include "bench/filebox/BenchVolume.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/TmList.h"

#include "client/engine/maildb/MailDbSchema.h"
#include "common/CppSQLite3.h"
#include "common/DataFolder.h"
#include "common/ProgramFolder.h"
#include "platform/dui/UIlib.h"
#include "platform/volume/VolumeTools.h"
#include "toolkit/ToolkitTestWindow.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace DuiLib;

namespace {

const wchar_t kLayout[] =
    LR"(<Window size="800,600"><VerticalLayout><TmList name="list" header="true"/></VerticalLayout></Window>)";

class BenchWnd : public toolkit_test::CTestWnd
{
public:
    BenchWnd() : CTestWnd(kLayout, L"FileBoxBenchWnd") {}
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        return std::wstring(cls) == L"TmList" ? new CTmList : CTestWnd::CreateControl(cls);
    }
};

// A mail database of n mails of one bound account, every second mail with
// two attachments, their files in one folder; returns the files' folder.
std::string MakeMailDatabase(const fs::path& root, int n)
{
    const fs::path files = root / "attachments";
    fs::create_directories(files);
    CppSQLite3DB db;
    db.open((GetDataFolderA() + "VorUzur.sqlite").c_str());
    CreateMissingTables(db);
    db.execDML("BEGIN;");
    db.execDML("INSERT INTO Account (Id, aEmailAddress) VALUES (1, 'bench@example.test');");
    db.execDML("INSERT INTO BindEmail VALUES ('bench@example.test', 'benchuser');");
    db.execDML("INSERT INTO EmailBox (ID, bAccountID, bName) VALUES (1, 1, 'INBOX');");
    CppSQLite3Statement st = db.compileStatement(
        "INSERT INTO Email (ID, mAccountID, mMailBoxID, mMailType, mCreateDate, mSubject, mFrom, mAttachmentList, "
        "mSourceSaveFile) VALUES (?1, 1, 1, 0, ?2, ?3, 'Carol <carol@example.test>', ?4, ?5)");
    const std::string folder = files.string() + "/";
    for (int m = 1; m <= n; ++m) {
        std::string list;
        for (int k = 1; k <= (m % 2 ? 1 : 2); ++k) {
            const std::string name = "m" + std::to_string(m) + "_" + std::to_string(k) + ".pdf";
            std::ofstream(files / name) << "x";
            list += std::to_string(k) + "|" + name + "|;";
        }
        char date[32];
        std::snprintf(date, sizeof(date), "2026-%02d-%02d %02d:%02d:00", m % 12 + 1, m % 28 + 1, m % 24, m % 60);
        st.bind(1, m);
        st.bind(2, date);
        st.bind(3, ("Figures " + std::to_string(m)).c_str());
        st.bind(4, list.c_str());
        st.bind(5, folder.c_str());
        st.execDML();
        st.reset();
    }
    db.execDML("COMMIT;");
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    setenv("MAIL_BIN_DIR", PROGRAM_FOLDER, 0);
    setenv("MAIL_FIXTURES", FIXTURES_FOLDER, 0);
    const char* binDir = std::getenv("MAIL_BIN_DIR");
    OverrideProgramFolder(std::string(binDir ? binDir : ".") + "/");
    languageFlag = 1;
    LoadLanguageTexts();
    const fs::path root = fs::temp_directory_path() / ("filebox_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The mail database of the attachment centre: a data folder of this run's
    // own, never the program folder (a database left there by an earlier run
    // refused this run's mails).
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ForceProgramFolderReadOnly(true);
    const std::string drive = MountBenchVolume(root);
    const fs::path folder = drive.empty() ? root / "plain" : fs::path(drive) / "bench";
    fs::create_directories(folder);
    for (int i = 0; i < n; ++i)
        std::ofstream(folder / ("report " + std::to_string(i) + ".docx"))
            << std::string(static_cast<size_t>(i % 5000), 'x');
    std::printf("folder_on_volume: %d bool\n", drive.empty() ? 0 : 1);

    BenchWnd wnd;
    wnd.Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 800, 600);
    // The panel is on the screen before the user opens a folder.
    wnd.ShowWindow(true);
    DuiPumpPending();
    Clock::time_point first{}, start;
    size_t rows = 0;
    bool done = false;
    wnd.onUser = TakeRows(rows, done, &first);
    {
        CThreadListUpdate worker(wnd.GetHWND());
        auto p = std::make_shared<CListUpdatePacket>();
        p->kind = 3;
        p->key = DuiFromUtf8(folder.string());
        start = Clock::now();
        worker.PostPacket(p);
        // The program's own loop: it wakes for each batch the worker sends
        // (a pump that sleeps between rounds held every send back).
        DuiRunLoopUntil([&] { return done; });
    }
    const auto end = Clock::now();
    std::printf("list_first_batch_%d: %.1f ms\n", n, Ms(start, first));
    std::printf("list_whole_%d: %.1f ms\n", n, Ms(start, end));
    std::printf("list_rows: %zu rows\n", rows);
    // What the volume takes to hand over the first name of the folder: the
    // floor under any first batch.
    const auto openStart = Clock::now();
    if (DIR* d = opendir(folder.c_str())) {
        readdir(d);
        closedir(d);
    }
    std::printf("peer_first_entry_%d: %.1f ms\n", n, Ms(openStart, Clock::now()));
    const auto walkStart = Clock::now();
    size_t walked = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                ++walked;
        }
        closedir(d);
    }
    std::printf("peer_bare_walk_%d: %.1f ms (%zu files)\n", n, Ms(walkStart, Clock::now()), walked);

    // The rows into the list and painted, then sorted by the Size column.
    auto* list = static_cast<CTmList*>(wnd.Find(L"list"));
    list->SetColumns(3);
    RowBatch batch;
    std::vector<std::wstring> sizes;
    for (int i = 0; i < n; ++i) {
        auto* r = new ListRowRecord;
        r->r[1] = r->r[3] = L"report " + std::to_wstring(i) + L".docx";
        r->r[5] = L"Word document";
        r->r[6] = std::to_wstring((i * 7919) % 100000) + L"KB";
        sizes.push_back(r->r[6]);
        batch.push_back(r);
    }
    const auto fillStart = Clock::now();
    list->AddRows(batch, 3);
    InvalidateRect(wnd.GetHWND(), nullptr, FALSE);
    UpdateWindow(wnd.GetHWND());
    DuiPumpPending();
    std::printf("list_fill_%d: %.1f ms\n", n, Ms(fillStart, Clock::now()));
    std::printf("peak_memory_after_list_fill_%d: %.1f MB\n", n, PeakMemoryMb());
    sortColumnIndex = 3;
    sortColumnName = L"Size";
    sortAscending = true;
    const auto sortStart = Clock::now();
    list->Sort(3);
    std::printf("sort_by_size_%d: %.1f ms\n", n, Ms(sortStart, Clock::now()));
    const auto peerStart = Clock::now();
    std::stable_sort(sizes.begin(), sizes.end(), [](const std::wstring& a, const std::wstring& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::printf("peer_stable_sort_%d: %.1f ms\n", n, Ms(peerStart, Clock::now()));

    // The attachment centre.
    fs::create_directories(root / "data");
    MakeMailDatabase(root, n);
    accountName = L"benchuser";
    rows = 0;
    done = false;
    wnd.onUser = TakeRows(rows, done, nullptr);
    const auto centreStart = Clock::now();
    {
        CThreadListUpdate worker(wnd.GetHWND());
        auto p = std::make_shared<CListUpdatePacket>();
        p->kind = kAttachmentCenter;
        p->key = L"AttachmentCenter";
        worker.PostPacket(p);
        DuiRunLoopUntil([&] { return done; });
    }
    std::printf("attachment_centre_%d_mails: %.1f ms (%zu attachments)\n", n, Ms(centreStart, Clock::now()), rows);
    const auto readStart = Clock::now();
    size_t read = 0;
    {
        CppSQLite3DB db;
        db.open((GetDataFolderA() + "VorUzur.sqlite").c_str());
        for (CppSQLite3Query q = db.execQuery("select * from Email where mMailType = 0 order by mCreateDate desc;");
             !q.eof(); q.nextRow())
            read += std::string(q.getStringField(24)).size() > 0;
    }
    std::printf("peer_sqlite_read_%d_mails: %.1f ms (%zu mails)\n", n, Ms(readStart, Clock::now()), read);
    std::printf("peak_memory: %.1f MB\n", PeakMemoryMb());
    wnd.Close();
    DuiPumpPending();
    if (!drive.empty())
        volume::UnmountContainer(drive);
    fs::remove_all(root);
    return 0;
}
