#include "platform/win/Kernel.h"
#include "platform/win/KernelObject.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace winport {
namespace {

thread_local DWORD t_lastError = 0;
std::atomic<DWORD> g_nextThreadId{1};

std::unordered_set<HANDLE__*>& LiveSet()
{
    static std::unordered_set<HANDLE__*> live;
    return live;
}

} // namespace

thread_local DWORD t_threadId = 0;

std::mutex& ObjectLock()
{
    static std::mutex m;
    return m;
}

DWORD NewThreadId()
{
    return g_nextThreadId.fetch_add(1);
}

DWORD CurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = NewThreadId();
    return t_threadId;
}

HANDLE Register(HANDLE__* obj)
{
    std::lock_guard<std::mutex> lk(ObjectLock());
    LiveSet().insert(obj);
    return obj;
}

HANDLE__* LookupLocked(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    auto& live = LiveSet();
    return live.count(h) ? h : nullptr;
}

HANDLE__* Acquire(HANDLE h)
{
    std::lock_guard<std::mutex> lk(ObjectLock());
    HANDLE__* obj = LookupLocked(h);
    if (!obj) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    obj->refs.fetch_add(1);
    return obj;
}

void AddHandleLocked(HANDLE__* obj)
{
    obj->handles++;
    obj->refs.fetch_add(1);
}

void AddRef(HANDLE__* obj)
{
    obj->refs.fetch_add(1);
}

void Release(HANDLE__* obj)
{
    if (obj && obj->refs.fetch_sub(1) == 1)
        delete obj;
}

std::string ToUtf8(const wchar_t* s)
{
    std::string out;
    if (!s)
        return out;
    for (; *s; ++s) {
        uint32_t c = static_cast<uint32_t>(*s);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ToUtf8(const std::wstring& s)
{
    return ToUtf8(s.c_str());
}

std::wstring FromUtf8(const std::string& s)
{
    std::wstring out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        if (i + extra >= s.size()) {
            out += wchar_t(0xFFFD);
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
        return ERROR_BUSY;
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace winport

using namespace winport;

BOOL CloseHandle(HANDLE hObject)
{
    HANDLE__* obj;
    {
        std::lock_guard<std::mutex> lk(ObjectLock());
        obj = LookupLocked(hObject);
        if (!obj) {
            t_lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        if (--obj->handles == 0)
            LiveSet().erase(obj);
    }
    Release(obj);
    return TRUE;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

void Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG GetTickCount64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

static void FillSystemTime(LPSYSTEMTIME st, bool local)
{
    if (!st)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    if (local)
        localtime_r(&ts.tv_sec, &t);
    else
        gmtime_r(&ts.tv_sec, &t);
    st->wYear = static_cast<WORD>(t.tm_year + 1900);
    st->wMonth = static_cast<WORD>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st->wDay = static_cast<WORD>(t.tm_mday);
    st->wHour = static_cast<WORD>(t.tm_hour);
    st->wMinute = static_cast<WORD>(t.tm_min);
    st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    FillSystemTime(lpSystemTime, true);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    FillSystemTime(lpSystemTime, false);
}

DWORD GetCurrentThreadId()
{
    return CurrentThreadId();
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}
