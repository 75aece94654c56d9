// transfer_list_bench [rows]   (default 10000)
// A task table of finished tasks loaded into the transfer-list window
// (offscreen), the completed tab shown and sorted by size and by name; beside
// it, in the same run, SQLite's bare read of the same rows. Prints
// "name: value unit" lines, the last the peak memory from the window's
// making to the last sort beside the memory before it.
#include "client/transfer/DatabaseModule.h"
#include "client/transfer/GrellinWnd.h"
#include "client/transfer/TransferTexts.h"
#include "common/StringConversion.h"
#include "platform/dui/Offscreen.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace DuiLib;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The calling thread's processor time: on a shared machine the wall time of
// a phase is mostly waiting for a processor.
double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Queues one insert request per row and does not check that any row was stored; main polls the
// table for that.
void Fill(CDatabaseModule& table, int rows)
{
    for (int i = 0; i < rows; ++i) {
        PacketPtr p = CGrellin::GetPacketTransfer();
        p->m_nTaskType = 3;
        // Odd and even rows get the two finished states, so uploads and downloads are mixed evenly
        // in the completed tab.
        p->m_strTaskType = i % 2 ? g_strUploadComplete : g_strDownloadComplete;
        // The multiplication scatters the names so the sort by name has work to do. With 10000
        // rows, i = 1 gives report-7919 and i = 2 gives 15838 % 10000, report-5838; 7919 shares no
        // factor with 10000, so no name repeats.
        p->m_strFullFileName = "/home/bench/files/report-" + std::to_string((i * 7919) % rows) + ".pdf";
        // The ULL factor makes the product 64 bits wide. Sizes rise by 104729 a row and first wrap
        // at i = 47743, where 5000076647 becomes 76647, so a default run of 10000 rows is stored
        // with its sizes already ascending.
        p->m_nFileSize = static_cast<uint64_t>((i * 104729ULL) % 5000000000ULL);
        p->m_strTaskCreateTime = "2026-12-15 10:" + std::to_string(i);
        p->m_strTaskCompleteTime = "2026-12-15 11:00:00";
        p->m_strUserName = "bench@example.com";
        p->m_strAccountID = "bench@example.com";
        p->m_strFileID = "id" + std::to_string(i);
        std::shared_ptr<CGrellinDBPacket> insert = CGrellin::GetPacketDB();
        insert->m_nOperation = TABLE_INSERT;
        insert->m_sptrPacket = p;
        table.PushRequest(insert);
    }
}

// The peer: every column of every row read with SQLite's own calls.
double BareRead(const std::string& path, int& rows)
{
    // The clock starts before the open and is read after the close, so the result covers the whole
    // cost of a fresh connection.
    const auto t0 = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from T_Grellin", -1, &st, nullptr);
    rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Asking for text makes SQLite convert numeric columns too; a NULL column gives a null
        // pointer and adds nothing.
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c))
                bytes += std::strlen(reinterpret_cast<const char*>(t));
        ++rows;
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // an open statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
    static volatile size_t sink;
    sink = bytes; // the texts are read, not skipped
    (void)sink;
    return Seconds(t0, Clock::now());
}

// Returns the number on the first line that starts with key, or 0 when there is none. The key
// carries its colon: for "VmRSS:" the line "VmRSS:   51200 kB" gives 51200, as strtol skips the
// blanks and stops at the unit.
long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

CControlUI* Header(CListCompleteUI* list, int column)
{
    return list->GetHeader()->GetItemAt(column);
}

} // namespace

int main(int argc, char** argv)
{
    // An argument that is not a number becomes 0, which gives a run over an empty table.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Two steps up from the executable, then bin: a program at /build/bench/x looks for its skin
    // under /build/bin/skin/.
    const std::string bin = fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin";
    CPaintManagerUI::SetResourcePath(Utf8ToWide(bin + "/skin/").c_str());
    SetTransferLanguage(1);
    LoadTransferTexts();
    // The process id keeps the folders of runs going on at the same time apart.
    const std::string folder = fs::temp_directory_path().string() + "/transfer_list_bench_" + std::to_string(getpid());
    fs::create_directories(folder);
    const std::string path = folder + "/VorUzur.sqlite";
    {
        // The inner block makes the table, the context and the window go away before the folder
        // with the database is removed below.
        auto table = std::make_shared<CDatabaseModule>(path);
        Fill(*table, rows);
        PacketList stored;
        // Reads the table back until every queued row has arrived, at most 600 times with 50 ms
        // between, so about 30 seconds plus the reads. After that the run goes on with what is
        // there, and the printed count shows a shortfall.
        for (int i = 0; i < 600 && static_cast<int>(stored.size()) < rows; ++i) {
            usleep(50000);
            // Emptied before each read, so the size tested is that of this read alone.
            stored.clear();
            table->LoadTasks(stored);
        }
        std::printf("rows: %zu\n", stored.size());

        int bareRows = 0;
        // The processor clock is read just outside BareRead, so its figure covers the same open,
        // read and close as the wall time.
        const double bareCpu0 = ThreadCpu();
        const double bare = BareRead(path, bareRows);
        const double bareCpu = ThreadCpu() - bareCpu0;

        // The peak from here on is the window's and its rows'.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Writing 5 to clear_refs resets the high-water mark VmHWM to the present resident size.
        // VmRSS read right after it is the base that the final peak is printed beside.
        const long rssBefore = StatusKb("VmRSS:");
        GrellinContext context;
        context.table = table;
        CGrellinWnd wnd(1, context);
        if (!wnd.Create(nullptr, CGrellinWnd::kTitle, WS_POPUP, 0, 0, 0, 760, 480)) {
            std::fprintf(stderr, "the window cannot be created (skin at %s)\n", bin.c_str());
            return 1;
        }
        wnd.ShowWindow(true);
        DuiPumpPending();
        // Reading cpu[n] belongs to time point tn; the six readings bound five phases that follow
        // each other without a gap.
        double cpu[6];
        cpu[0] = ThreadCpu();
        const auto t0 = Clock::now();
        PacketList loaded;
        // A second read of the table, this time for the window; its time is printed alone and
        // again as part of the load phase, which also starts at t0.
        table->LoadTasks(loaded);
        const auto t1 = Clock::now();
        cpu[1] = ThreadCpu();
        for (const PacketPtr& p : loaded)
            wnd.AddRow(3, p);
        CControlUI* tab = wnd.PM().FindControl(L"option_file_transfer_complete");
        RECT r = tab->GetPos();
        // The tab is switched by a click in the middle of its rectangle, as a user would do it:
        // left 100 and right 200 give x = 150.
        Offscreen::Click(wnd.GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // Pending window work is run before the clock is read, here and after each sort, so that
        // what a step leaves queued counts toward that step.
        DuiPumpPending();
        const auto t2 = Clock::now();
        cpu[2] = ThreadCpu();
        CListCompleteUI* list = wnd.CompletedList();
        // The sorts call the header's handler directly, without a click. Column 2 is the size and
        // column 0 the name.
        list->SortByHeader(Header(list, 2), nullptr);
        DuiPumpPending();
        const auto t3 = Clock::now();
        cpu[3] = ThreadCpu();
        list->SortByHeader(Header(list, 0), nullptr);
        DuiPumpPending();
        const auto t4 = Clock::now();
        cpu[4] = ThreadCpu();
        // The same header a second time, which turns the order round instead of sorting by a new
        // column.
        list->SortByHeader(Header(list, 0), nullptr);
        DuiPumpPending();
        const auto t5 = Clock::now();
        cpu[5] = ThreadCpu();

        // Results are printed only after the last reading, so that writing them falls into no
        // timed phase.
        std::printf("sqlite bare read (%d rows): %.4f s (cpu %.4f s)\n", bareRows, bare, bareCpu);
        std::printf("task table read (LoadTasks): %.4f s (cpu %.4f s)\n", Seconds(t0, t1), cpu[1] - cpu[0]);
        std::printf("window load and completed tab shown: %.4f s (cpu %.4f s, goal < 1 s)\n", Seconds(t0, t2),
                    cpu[2] - cpu[0]);
        std::printf("sort by size: %.4f s (cpu %.4f s, goal < 0.2 s)\n", Seconds(t2, t3), cpu[3] - cpu[2]);
        std::printf("sort by name: %.4f s (cpu %.4f s, goal < 0.2 s)\n", Seconds(t3, t4), cpu[4] - cpu[3]);
        std::printf("second click on name (reverse): %.4f s (cpu %.4f s)\n", Seconds(t4, t5), cpu[5] - cpu[4]);
        // Both figures are in kB and divided by 1024, so 51200 prints as 50.0. VmHWM is read here,
        // before the window is destroyed.
        std::printf("peak memory, window made to last sort: %.1f MB (before the window %.1f MB)\n",
                    StatusKb("VmHWM:") / 1024.0, rssBefore / 1024.0);
        DestroyWindow(wnd.GetHWND());
    }
    fs::remove_all(folder);
    return 0;
}
