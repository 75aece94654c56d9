// Named log files: one UTF-16LE file with a byte-order mark per logger name,
// "<data folder>/Log/<name>.log" (common/DataFolder.h), one line per call:
//   "YYYY-MM-DD hh:mm:ss [LEVEL] - text" CR LF
// Each call opens the file, appends the line and closes it. A file that has
// grown over 0x200000 bytes is moved to "<name>.0.log" (replacing an older
// one); after a rotation the next 100 writes of any logger skip the size test.
// Writing never fails toward the caller: a line that cannot be written is lost.
#pragma once

#include "platform/win/WinTypes.h"

#include <mutex>
#include <string>

class CLogger
{
public:
    // The path is "<base folder>/Log/<name>.log"; the "Log" folder is created
    // when missing.
    explicit CLogger(const std::wstring& name);
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;
    virtual ~CLogger() = default;

    // Windows wide format conventions (%s takes a wide text); the text is cut
    // at 4095 characters.
    void Debug(const wchar_t* format, ...);
    void Info(const wchar_t* format, ...);
    void Error(const wchar_t* format, ...);
    void Fatal(const wchar_t* format, ...);

    const std::wstring& GetPath() const { return m_strPath; }

    void WriteLine(const std::wstring& path, const std::wstring& text, const wchar_t* level);
    static void RotateIfLarge(const std::wstring& path);

    static constexpr long long kRotateSize = 0x200000;
    static constexpr int kWritesWithoutSizeTest = 100;
    static constexpr size_t kMaxTextChars = 4095;

    // Folder under which new loggers put "Log"; empty means the data folder.
    static void SetBaseFolder(const std::wstring& folder);
    // Local time source of the line prefix.
    typedef void (*ClockFunc)(SYSTEMTIME*);
    static void SetClock(ClockFunc clock);
    // The process-wide rotation counter (100 at start).
    static int GetRotationCounter();
    static void SetRotationCounter(int value);

private:
    void WriteV(const wchar_t* level, const wchar_t* format, va_list args);

    std::wstring m_strPath;
    // Keeps concurrent lines of one logger instead of losing the second one.
    std::mutex m_writeLock;
};

// The logger of that name, made on first use; the same object for equal
// names from any thread.
CLogger* GetLogger(const wchar_t* name);
CLogger* GetLogger(const std::wstring& name);

// A timing line at DEBUG: step, then the local time as
// "\uFF1AHH\uFF1AMM\uFF1ASS.mmm" (full-width colons).
void LogTimeLine(const wchar_t* logger, const std::wstring& step);

// UTF-16LE bytes of wide text; code points that UTF-16 cannot carry become
// U+FFFD.
std::string WideToUtf16LeBytes(const std::wstring& text);
