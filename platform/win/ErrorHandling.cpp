/*
 * Turns fatal signals into a Windows-style unhandled-exception callback and writes text crash
 * reports. SetUnhandledExceptionFilter installs Handler for the listed signals; Handler packs the
 * signal data into exception records, calls the filter and then lets the default action end the
 * process. A filter can pass the records to WriteCrashReport, which names and creates the file and
 * fills it through WriteReport. Time zone offset, folder and signal stack are prepared beforehand,
 * because code in a signal handler must keep to async-signal-safe calls.
 */
#include "platform/win/ErrorHandling.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Serialises installing, removing and folder changes. The signal path never locks it, since the
// interrupted thread might be holding it.
std::mutex g_installLock;
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

// Prepared outside the handler, which may not allocate or read the time zone.
char g_folder[4096];
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_traceToStderr{false};
std::atomic<bool> g_reporting{false};
// Static because 256 KiB would not fit on the 64 KiB signal stack; it is shared, so only one
// report may be written at a time.
char g_maps[1 << 18];

// --- async-signal-safe text -------------------------------------------------

struct Out
{
    char* buf;
    size_t size;
    size_t len = 0;

    // Both Add forms keep the last byte for the NUL and drop what does not fit: a size of 4 holds
    // three characters. size must be at least 1.
    void Add(const char* s)
    {
        while (*s && len + 1 < size)
            buf[len++] = *s++;
        buf[len] = 0;
    }
    void Add(const char* s, size_t n)
    {
        for (size_t i = 0; i < n && len + 1 < size; ++i)
            buf[len++] = s[i];
        buf[len] = 0;
    }
    void Dec(unsigned long long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        // Digits come out lowest first and are added in reverse; do-while gives zero one digit.
        // Dec(7, 2) fills tmp with 7, 0 and adds "07". width must not exceed the 24 bytes of tmp.
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width)
            tmp[n++] = '0';
        while (n)
            Add(&tmp[--n], 1);
    }
    void Hex(unsigned long long v)
    {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        Add("0x");
        while (n)
            Add(&tmp[--n], 1);
    }
};

void WriteAll(int fd, const char* s, size_t n)
{
    while (n) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void Flush(int fd, Out& o)
{
    WriteAll(fd, o.buf, o.len);
    o.len = 0;
    o.buf[0] = 0;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

DWORD ExceptionCodeFor(int sig, int code)
{
    switch (sig) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    default:
        return STATUS_FATAL_APP_EXIT;
    }
}

void* InstructionPointer(void* uc)
{
    if (!uc)
        return nullptr;
    const auto* u = static_cast<const ucontext_t*>(uc);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(u->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(u->uc_mcontext.pc);
#else
    (void)u;
    return nullptr;
#endif
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long z, long& y, unsigned& m, unsigned& d)
{
    // 719468 moves day 0 to 0000-03-01. Years then start in March, so the leap day falls at the
    // end and month lengths follow one formula. Day 0 gives era 4, doe 135080, yoe 369, doy 306,
    // mp 10, d 1, m 1 and, after the last line, year 1970.
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to round down to their
    // 400-year era of 146097 days.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the extra one.
    y += m <= 2;
}

void RememberUtcOffset()
{
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
}

size_t ReadMaps()
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t len = 0;
    // One byte stays free for the NUL that stops ParseHex; a longer map is cut. A return of 0
    // makes ForEachMap visit nothing, and frames are then printed as bare addresses.
    while (len + 1 < sizeof g_maps) {
        ssize_t n = read(fd, g_maps + len, sizeof g_maps - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    close(fd);
    g_maps[len] = 0;
    return len;
}

unsigned long long ParseHex(const char*& p)
{
    unsigned long long v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
        else
            return v;
    }
}

struct MapLine
{
    const char* begin;
    const char* end; // exclusive, without the newline
    unsigned long long start, stop, offset;
    bool exec;
    const char* path; // null for anonymous mappings
};

bool ParseMapLine(const char* begin, const char* end, MapLine& m)
{
    // Expects lines such as "1000-3000 r-xp 2000 08:01 42 /lib/a.so": start 0x1000, stop 0x3000,
    // then p[2] is the x flag, and skipping "r-xp " by 5 reaches the offset 0x2000. The length
    // check keeps those reads inside the line.
    const char* p = begin;
    m.begin = begin;
    m.end = end;
    m.start = ParseHex(p);
    if (*p++ != '-')
        return false;
    m.stop = ParseHex(p);
    if (*p++ != ' ' || end - p < 5)
        return false;
    m.exec = p[2] == 'x';
    p += 5;
    m.offset = ParseHex(p);
    m.path = nullptr;
    for (const char* q = p; q < end; ++q)
        if (*q == '/' || *q == '[') {
            m.path = q;
            break;
        }
    return true;
}

template <typename F> void ForEachMap(size_t len, F f)
{
    // f gets pointers into g_maps, valid until the next ReadMaps. A last line without a newline
    // ends at stop, and lines that do not parse are skipped.
    const char* p = g_maps;
    const char* stop = g_maps + len;
    while (p < stop) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(stop - p)));
        const char* end = nl ? nl : stop;
        MapLine m;
        if (ParseMapLine(p, end, m))
            f(m);
        p = end + 1;
    }
}

void AddFrame(Out& o, size_t mapsLen, void* address)
{
    const auto a = reinterpret_cast<unsigned long long>(address);
    o.Hex(a);
    bool found = false;
    ForEachMap(mapsLen, [&](const MapLine& m) {
        if (found || !m.path || a < m.start || a >= m.stop)
            return;
        found = true;
        o.Add(" ");
        o.Add(m.path, static_cast<size_t>(m.end - m.path));
        o.Add("+");
        // Offset in the mapped file, independent of the load address: address 0x1234 in a mapping
        // from 0x1000 with offset 0x2000 gives 0x2234.
        o.Hex(a - m.start + m.offset);
    });
    o.Add("\n");
}

void WriteReport(int fd, const EXCEPTION_POINTERS* pointers, long tid)
{
    char line[1024];
    Out o{line, sizeof line};
    const EXCEPTION_RECORD* r = pointers ? pointers->ExceptionRecord : nullptr;
    o.Add("Crash report\nsignal: ");
    if (r) {
        o.Dec(static_cast<unsigned>(r->signal));
        o.Add(" ");
        o.Add(SignalName(r->signal));
        o.Add(" (code ");
        if (r->signalCode < 0) {
            o.Add("-");
            // Signals sent by raise carry a negative code. Dec is unsigned, so the sign is printed
            // apart, and widening first keeps INT_MIN negatable.
            o.Dec(static_cast<unsigned long long>(-static_cast<long long>(r->signalCode)));
        } else
            o.Dec(static_cast<unsigned>(r->signalCode));
        o.Add(")\nexception code: ");
        o.Hex(r->ExceptionCode);
        o.Add("\naddress: ");
        o.Hex(reinterpret_cast<unsigned long long>(r->faultAddress));
        o.Add("\ninstruction: ");
        o.Hex(reinterpret_cast<unsigned long long>(r->ExceptionAddress));
    } else
        o.Add("none");
    o.Add("\nprocess: ");
    o.Dec(static_cast<unsigned long long>(getpid()));
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        o.Add(" ");
        o.Add(exe, static_cast<size_t>(n));
    }
    o.Add("\nthread: ");
    o.Dec(static_cast<unsigned long long>(tid));
    char name[17] = {};
    if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0) {
        o.Add(" \"");
        o.Add(name);
        o.Add("\"");
    }
    o.Add("\nbacktrace:\n");
    // Writes the header before reading maps and unwinding, so it is in the file even if one of
    // those steps faults.
    Flush(fd, o);

    const size_t mapsLen = ReadMaps();
    void* frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        o.Add("  #");
        o.Dec(static_cast<unsigned>(i));
        o.Add(" ");
        AddFrame(o, mapsLen, frames[i]);
        Flush(fd, o);
    }
    o.Add("mapped libraries:\n");
    Flush(fd, o);
    ForEachMap(mapsLen, [&](const MapLine& m) {
        if (!m.exec || !m.path)
            return;
        o.Add("  ");
        o.Add(m.begin, static_cast<size_t>(m.end - m.begin));
        o.Add("\n");
        Flush(fd, o);
    });
}

void Handler(int sig, siginfo_t* info, void* uc)
{
    const int savedErrno = errno;
    // record, context and pointers live on this handler's stack, so the filter may use them only
    // during its call.
    EXCEPTION_RECORD record{};
    record.ExceptionCode = ExceptionCodeFor(sig, info ? info->si_code : 0);
    record.ExceptionFlags = 1;
    record.ExceptionAddress = InstructionPointer(uc);
    record.signal = sig;
    record.signalCode = info ? info->si_code : 0;
    record.faultAddress = info ? info->si_addr : nullptr;
    CONTEXT context{uc};
    EXCEPTION_POINTERS pointers{&record, &context};
    // One report per process: a second thread failing meanwhile just waits
    // for the end below.
    bool expected = false;
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (filter && g_reporting.compare_exchange_strong(expected, true))
        filter(&pointers);
    // SA_RESETHAND put the default action back; the signal is blocked until
    // the handler returns, then it ends the process (a fault would also
    // repeat the instruction).
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    // Needed for a signal sent from outside, such as by kill: returning would repeat no faulting
    // instruction and the process would run on.
    raise(sig);
    errno = savedErrno;
}

struct SignalStack
{
    void* base = nullptr;
    size_t size = 0;
    ~SignalStack()
    {
        if (!base)
            return;
        stack_t off;
        memset(&off, 0, sizeof off);
        // The kernel must stop using the stack before its memory is unmapped.
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, size);
    }
};

// sigaltstack applies per thread, so each thread that should be able to report its own stack
// overflow needs its own EnsureSignalStack call; the destructor runs at thread exit.
thread_local SignalStack t_signalStack;

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    std::lock_guard<std::mutex> hold(g_installLock);
    // The filter is stored before the handlers go in and cleared before they come out; a signal
    // between clearing and removal finds no filter and takes the default action. Replacing one
    // filter by another only swaps the pointer.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (filter && !g_installed) {
        // The first backtrace loads the unwinder, which allocates; not in the handler.
        void* frames[2];
        backtrace(frames, 2);
        RememberUtcOffset();
        g_traceToStderr = getenv("BRANNOCK_DEBUG") != nullptr;
        winport::EnsureSignalStack();
        for (int i = 0; i < kSignalCount; ++i) {
            struct sigaction sa;
            memset(&sa, 0, sizeof sa);
            sa.sa_sigaction = Handler;
            // SA_ONSTACK lets a stack overflow be handled at all, as the normal stack has no room
            // left; SA_SIGINFO passes the signal details and context.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
            // Other signals stay unblocked: a different fault inside the filter enters Handler
            // again, where g_reporting skips the filter and the process ends.
            sigemptyset(&sa.sa_mask);
            sigaction(kSignals[i], &sa, &g_previous[i]);
        }
        g_installed = true;
    } else if (!filter && g_installed) {
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed = false;
    }
    return previous;
}

BOOL IsDebuggerPresent()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    char buf[4096];
    size_t len = 0;
    for (;;) {
        ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (len += static_cast<size_t>(n)) + 1 >= sizeof buf)
            break;
    }
    close(fd);
    buf[len] = 0;
    const char* p = strstr(buf, "\nTracerPid:");
    if (!p)
        return FALSE;
    // Skips the 11 characters of the search text. A value of 0 then yields FALSE and 4321 yields
    // TRUE, as a process ID has no leading zero.
    p += 11;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p >= '1' && *p <= '9' ? TRUE : FALSE;
}

namespace winport {

void EnsureSignalStack()
{
    if (t_signalStack.base)
        return;
    const size_t size = 64 * 1024; // room for the report writer's frames
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = base;
    st.ss_size = size;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(base, size);
        return;
    }
    t_signalStack.base = base;
    t_signalStack.size = size;
}

void SetCrashReportFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_installLock);
    std::string f = folder;
    if (!f.empty() && f.back() != '/')
        f += '/';
    // At most 4095 characters fit, slash included. A cleared folder makes report paths relative to
    // the current directory.
    if (f.size() >= sizeof g_folder)
        f.clear(); // never a cut path
    memcpy(g_folder, f.c_str(), f.size() + 1);
    RememberUtcOffset();
}

bool WriteCrashReport(const EXCEPTION_POINTERS* pointers, const char* prefix)
{
    char path[sizeof g_folder + 128];
    Out o{path, sizeof path};
    o.Add(g_folder);
    o.Add(prefix ? prefix : "crash");
    // Local time by the offset read when the folder was set (no time-zone
    // lookup here).
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + g_utcOffset.load();
    long days = local / 86400, secs = local % 86400;
    // Brings a negative remainder into the day: local -3600 gives days 0 and secs -3600, which
    // become day -1 and 82800, or 23:00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    o.Add("-");
    o.Dec(static_cast<unsigned long long>(year), 4);
    o.Dec(month, 2);
    o.Dec(day, 2);
    o.Add("-");
    o.Dec(static_cast<unsigned long long>(secs / 3600), 2);
    o.Dec(static_cast<unsigned long long>(secs / 60 % 60), 2);
    o.Dec(static_cast<unsigned long long>(secs % 60), 2);
    o.Add("-");
    o.Dec(static_cast<unsigned long long>(getpid()));
    o.Add("-");
    const long tid = syscall(SYS_gettid);
    o.Dec(static_cast<unsigned long long>(tid));
    o.Add(".dmp");
    if (o.len + 1 >= o.size)
        return false;
    // O_EXCL refuses an existing name and O_NOFOLLOW a symbolic link, so no earlier file is
    // overwritten; mode 0600 leaves the report to its owner.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (g_traceToStderr) {
        WriteAll(2, path, o.len);
        WriteAll(2, "\n", 1);
    }
    if (fd < 0)
        return false;
    WriteReport(fd, pointers, tid);
    close(fd);
    return true;
}

} // namespace winport
