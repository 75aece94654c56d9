/*
 * Writes log lines as UTF-16LE text, one file per logger name in the "Log" folder. A level method
 * formats through WriteV, which takes the logger's lock and calls WriteLine; that rotates a large
 * file, opens it, locks it against other writers, appends one line and closes it again. GetLogger
 * hands out one shared object per name. The clock, the base folder and the rotation counter are
 * shared by all loggers. Failures cost a line and are not reported to the caller.
 */
#include "common/Logger.h"

#include "common/DataFolder.h"
#include "common/StrSafe.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <new>

#include <sys/time.h>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts at the limit, so the first write of the process already tests the file size.
std::atomic<int> gRotationCounter{CLogger::kWritesWithoutSizeTest};
std::atomic<CLogger::ClockFunc> gClock{&GetLocalTime};

std::mutex gBaseLock;
std::wstring gBaseFolder;

// A folder set through SetBaseFolder wins over the data folder. Trailing slashes are cut because
// the caller appends "/Log".
std::wstring BaseFolder()
{
    {
        std::lock_guard<std::mutex> hold(gBaseLock);
        if (!gBaseFolder.empty())
            return gBaseFolder;
    }
    std::string folder = GetDataFolderA();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Unknown program folder: the file-system root, where the folder cannot
    // be made and lines are lost quietly.
    return folder.empty() ? std::wstring(L"") : Utf8ToWide(folder);
}

std::string FsPath(const std::wstring& path)
{
    return WideToUtf8(path);
}

// Low byte first: 0xFEFF is stored as FF FE, the mark of little-endian UTF-16.
void AppendUnit(std::string& out, unsigned unit)
{
    out += static_cast<char>(unit & 0xff);
    out += static_cast<char>((unit >> 8) & 0xff);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes or be interrupted by a signal; the loop goes on
        // from where it stopped.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string WideToUtf16LeBytes(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t wc : text) {
        unsigned cp = static_cast<unsigned>(wc);
        // Surrogate values and values past the Unicode range are no characters and become the
        // replacement character U+FFFD.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            AppendUnit(out, 0xD800 + (cp >> 10));
            AppendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
    }
    return out;
}

CLogger::CLogger(const std::wstring& name)
{
    // The path is fixed here. A later SetBaseFolder does not move this logger, and GetLogger keeps
    // returning it, so the folder must be set before a name is first asked for.
    std::wstring folder = BaseFolder() + L"/Log";
    m_strPath = folder + L"/" + name + L".log";
    ::mkdir(FsPath(folder).c_str(), 0755); // one level; failures leave lines lost
}

void CLogger::SetBaseFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> hold(gBaseLock);
    gBaseFolder = folder;
}

void CLogger::SetClock(ClockFunc clock)
{
    // Null brings back the system's local time.
    gClock = clock != nullptr ? clock : &GetLocalTime;
}

int CLogger::GetRotationCounter()
{
    return gRotationCounter.load();
}

void CLogger::SetRotationCounter(int value)
{
    // Setting kWritesWithoutSizeTest makes the next write test the file size.
    gRotationCounter = value;
}

void CLogger::RotateIfLarge(const std::wstring& path)
{
    if (path.empty())
        return;
    // Count up to the limit without ever stepping over it, so that racing
    // writers cannot push the counter past the value that re-enables the test.
    int c = gRotationCounter.load();
    // A failed exchange reloads c and tries again. After a successful one c still holds the old
    // value, so the write that lifts the counter to the limit returns below, and the next one is
    // the first to test.
    while (c < kWritesWithoutSizeTest && !gRotationCounter.compare_exchange_weak(c, c + 1)) {
    }
    if (c < kWritesWithoutSizeTest)
        return;

    std::string fsPath = FsPath(path);
    struct stat st;
    // The counter stays at the limit here, so each further write tests its file until one is
    // rotated.
    if (::stat(fsPath.c_str(), &st) != 0 || st.st_size <= kRotateSize)
        return;
    // Cuts the four characters of ".log": "Main.log" becomes "Main.0.log". The length test keeps
    // the subtraction from wrapping on a shorter path.
    std::string rotated = fsPath.substr(0, fsPath.size() >= 4 ? fsPath.size() - 4 : 0) + ".0.log";
    // rename replaces an older ".0.log"; a failed move still resets the counter.
    ::rename(fsPath.c_str(), rotated.c_str());
    gRotationCounter = 0;
}

void CLogger::WriteLine(const std::wstring& path, const std::wstring& text, const wchar_t* level)
{
    try {
        // Must come before the open: a descriptor opened earlier would follow the renamed file,
        // and the line would land in the old log.
        RotateIfLarge(path);
        int fd = ::open(FsPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        // Opened without sharing: a writer in another process keeps the file.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            // The line is dropped instead of waiting, so a busy file does not hold up the caller.
            return;
        }
        struct stat st;
        std::string bytes;
        // Tested under the file lock, so two writers cannot both find the file empty and write the
        // mark twice.
        if (::fstat(fd, &st) == 0 && st.st_size == 0)
            AppendUnit(bytes, 0xFEFF);

        SYSTEMTIME now = {};
        gClock.load()(&now);
        wchar_t prefix[128];
        StringCchPrintfW(prefix, 128, L"%04d-%02d-%02d %02d:%02d:%02d [%s] - ", now.wYear, now.wMonth,
                         now.wDay, now.wHour, now.wMinute, now.wSecond, level);
        bytes += WideToUtf16LeBytes(prefix);
        bytes += WideToUtf16LeBytes(text);
        bytes += WideToUtf16LeBytes(L"\r\n");
        // Mark, prefix, text and line end go out from one buffer; the file lock ends with the
        // close that follows.
        WriteAll(fd, bytes);
        ::close(fd);
    } catch (...) {
        // The line is lost; the caller goes on.
    }
}

void CLogger::WriteV(const wchar_t* level, const wchar_t* format, va_list args)
{
    try {
        wchar_t buf[kMaxTextChars + 1] = {};
        // Text longer than kMaxTextChars is cut and still written; only a call rejected as invalid
        // writes nothing.
        if (StringCchVPrintfW(buf, kMaxTextChars + 1, format, args) == STRSAFE_E_INVALID_PARAMETER)
            return;
        // Threads sharing this logger wait here for each other. Without it they would meet at the
        // non-waiting file lock, which belongs to each open, and lose lines.
        std::lock_guard<std::mutex> hold(m_writeLock);
        WriteLine(m_strPath, buf, level);
    } catch (...) {
    }
}

// The four level operations differ only in their level word.
#define MAIL_LOGGER_LEVEL(method, word)                                                                      \
    void CLogger::method(const wchar_t* format, ...)                                                         \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        WriteV(word, format, args);                                                                          \
        va_end(args);                                                                                        \
    }

MAIL_LOGGER_LEVEL(Debug, L"DEBUG")
MAIL_LOGGER_LEVEL(Info, L"INFO")
MAIL_LOGGER_LEVEL(Error, L"ERROR")
MAIL_LOGGER_LEVEL(Fatal, L"FATAL")

#undef MAIL_LOGGER_LEVEL

namespace {

// Built on first use and never destroyed, so that loggers stay usable from
// static destructors and threads that outlive main.
struct LoggerRegistry
{
    // Guards the map for both lookup and insertion.
    std::mutex lock;
    std::map<std::wstring, CLogger*> loggers;
};

LoggerRegistry& Registry()
{
    // The language runs this initialisation once, even when several threads arrive together.
    static LoggerRegistry* registry = new LoggerRegistry;
    return *registry;
}

} // namespace

// The same name gives the same pointer, and nothing here deletes a logger, so callers may keep it.
// The lock spans lookup and creation, so two threads cannot make two loggers for one name.
CLogger* GetLogger(const std::wstring& name)
{
    LoggerRegistry& reg = Registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto it = reg.loggers.find(name);
    if (it != reg.loggers.end())
        return it->second;
    CLogger* logger = new (std::nothrow) CLogger(name);
    // A failed allocation is not stored, so a later call for the name tries again.
    if (logger != nullptr)
        reg.loggers.emplace(name, logger);
    return logger;
}

CLogger* GetLogger(const wchar_t* name)
{
    // Null is treated as the empty name.
    return GetLogger(std::wstring(name != nullptr ? name : L""));
}

// Writes the step with the wall-clock time at DEBUG level, independent of the clock set by
// SetClock. The separators are full-width colons, and microseconds are cut to milliseconds: 7654
// gives ".007".
void LogTimeLine(const wchar_t* logger, const std::wstring& step)
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm t{};
    ::localtime_r(&tv.tv_sec, &t);
    GetLogger(logger)->Debug(L"%s\xFF1A%02d\xFF1A%02d\xFF1A%02d.%03d", step.c_str(), t.tm_hour, t.tm_min, t.tm_sec,
                             static_cast<int>(tv.tv_usec / 1000));
}
