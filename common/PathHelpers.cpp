/*
 * Joins and splits paths, finds the program folder, writes debug traces, and reads, writes and
 * deletes files. The narrow and wide variants of joining share one template each, and wide paths
 * go through NativePath before they reach a system call. The module folder is computed on first
 * use and kept behind a lock. Failures are reported by a false or empty result, not by exceptions
 * of the file-system iterator, which is used with error codes.
 */
#include "common/PathHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>

#include "common/StrSafe.h"
#include "common/StringConversion.h"
#include "platform/win/Debug.h"
#include "platform/win/Module.h"

namespace fs = std::filesystem;

namespace {

// Leading separators of name are dropped, so "/a/" and "//b" give "/a/b"; an absolute name does
// not replace dir.
template <class S> S Join(const S& dir, const S& name, typename S::value_type sep)
{
    if (dir.empty())
        return name;
    size_t start = 0;
    while (start < name.size() && name[start] == sep)
        ++start;
    S out = dir;
    if (out.back() != sep)
        out += sep;
    out.append(name, start, S::npos);
    return out;
}

template <class S> S Trailing(const S& path, typename S::value_type sep)
{
    if (path.empty() || path.back() == sep)
        return path;
    return path + sep;
}

} // namespace

std::string PathJoinA(const std::string& dir, const std::string& name)
{
    return Join(dir, name, kPathSep);
}

std::wstring PathJoinW(const std::wstring& dir, const std::wstring& name)
{
    return Join(dir, name, kPathSepW);
}

std::string WithTrailingSepA(const std::string& path)
{
    return Trailing(path, kPathSep);
}

std::wstring WithTrailingSepW(const std::wstring& path)
{
    return Trailing(path, kPathSepW);
}

std::string NativePath(const std::wstring& path)
{
    return WideToUtf8(path);
}

bool IsRealFolderPath(const std::string& nativePath)
{
    std::string p = nativePath;
    // The size test keeps "/" itself from being stripped to nothing.
    while (p.size() > 1 && p.back() == kPathSep)
        p.pop_back();
    struct stat st;
    // lstat describes the link itself, where stat would describe its target.
    return !p.empty() && lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteDebugOutput(const std::string& text)
{
    OutputDebugStringA(text.c_str());
}

void DebugTraceBoundedV(size_t bufferSize, const char* format, va_list args)
{
    std::string buf(bufferSize, '\0');
    // vsnprintf ends the text within the buffer, and c_str() stops at that end, so the unused zero
    // bytes are not written out. A formatting error writes nothing.
    if (std::vsnprintf(buf.data(), buf.size(), format, args) >= 0)
        WriteDebugOutput(buf.c_str());
}

void DebugTraceA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugTraceBoundedV(600, format, args);
    va_end(args);
}

void DebugTraceW(const wchar_t* format, ...)
{
    wchar_t buf[600];
    va_list args;
    va_start(args, format);
    // Longer output is cut; a rejected format leaves an empty text.
    StringCchVPrintfW(buf, sizeof buf / sizeof buf[0], format, args);
    va_end(args);
    WriteDebugOutput(WideToUtf8(buf));
}

std::string GetProgramPathA()
{
    std::string buf(4096, '\0');
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A length that fills the buffer means the path was cut, and a cut path would name the wrong
    // file, so it counts as unknown.
    if (n == 0 || n >= buf.size())
        return std::string();
    buf.resize(n);
    return buf;
}

// The returned reference stays valid because the string is static and no longer changes once
// filled. If the path is unknown it stays empty, and the next call tries again.
const std::string& GetModuleDirA()
{
    static std::mutex lock;
    static std::string dir;
    std::lock_guard<std::mutex> hold(lock);
    if (dir.empty()) {
        std::string path = GetProgramPathA();
        size_t slash = path.rfind(kPathSep);
        if (slash != std::string::npos)
            dir = path.substr(0, slash + 1);
    }
    return dir;
}

// Takes its own lock and then the one in GetModuleDirA, which never calls back here, so the two
// cannot deadlock.
const std::wstring& GetModuleDirW()
{
    static std::mutex lock;
    static std::wstring dir;
    std::lock_guard<std::mutex> hold(lock);
    if (dir.empty())
        dir = Utf8ToWide(GetModuleDirA());
    return dir;
}

std::wstring GetFileExtW(const std::wstring& name)
{
    // The whole text is searched, so this expects a bare file name: "dir.d/file" gives "d/file".
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::string GetFileExtA(const std::string& name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::wstring GetFileNameW(const std::wstring& path)
{
    size_t sep = path.rfind(kPathSepW);
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring GetFileDirW(const std::wstring& path)
{
    size_t sep = path.rfind(kPathSepW);
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
}

std::string TextAfterAt(const std::string& text)
{
    size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Success is decided by the final rmdir, not by the single deletions. Whatever stays behind, such
// as a name beginning with "." or a sub-folder when recurse is false, makes rmdir fail and the
// result false.
bool DeleteFolderRecursive(const std::wstring& path, bool recurse)
{
    if (path.empty())
        return false;
    std::wstring dir = WithTrailingSepW(path);
    std::string native = NativePath(dir);
    // A link to a folder is not entered: only real folders are listed.
    if (IsRealFolderPath(native)) {
        std::error_code ec;
        for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::wstring child = dir + Utf8ToWide(name);
            std::error_code sec;
            // The link test comes first because is_directory follows links: a link to a folder
            // must be unlinked here, not entered by the recursion.
            if (it->is_symlink(sec) || !it->is_directory(sec)) {
                std::string childNative = NativePath(child);
                // chmod follows links, so for a link it would change the mode of the target.
                if (!it->is_symlink(sec))
                    chmod(childNative.c_str(), S_IRUSR | S_IWUSR);
                if (unlink(childNative.c_str()) != 0)
                    DebugTraceW(L"删除文件失败, filename:%s, errno:%d\n", child.c_str(), errno);
            } else if (recurse)
                DeleteFolderRecursive(child, recurse);
        }
    }
    if (rmdir(NativePath(path).c_str()) == 0) {
        DebugTraceW(L"删除目录成功, path:%s\n", dir.c_str());
        return true;
    }
    // A folder that was already missing counts as deleted.
    if (errno == ENOENT)
        return true;
    DebugTraceW(L"删除目录失败, path:%s, errno:%d\n", dir.c_str(), errno);
    return false;
}

bool ReadFileBinary(const std::wstring& path, std::string& out)
{
    FILE* f = std::fopen(NativePath(path).c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    // The open file is examined, not the path, so the size belongs to the file being read.
    // Folders, pipes and devices are refused; exactly 104857600 bytes still pass. On these early
    // failures out is untouched.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 104857600) {
        std::fclose(f);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    out.assign(size, '\0');
    size_t got = 0;
    while (got < size) {
        size_t r = std::fread(out.data() + got, 1, size - got, f);
        if (r == 0)
            break;
        got += r;
    }
    std::fclose(f);
    // If the file ends early, out keeps the bytes that were read, but the result is false.
    out.resize(got);
    return got == size;
}

bool WriteFileBinary(const std::wstring& path, const std::string& data)
{
    // "wb" empties an existing file at once, so after a failed write its old content is gone.
    FILE* f = std::fopen(NativePath(path).c_str(), "wb");
    if (!f)
        return false;
    size_t put = 0;
    while (put < data.size()) {
        size_t w = std::fwrite(data.data() + put, 1, data.size() - put, f);
        if (w == 0)
            break;
        put += w;
    }
    // fclose writes out what is still buffered, so an error such as a full disk may show only
    // here.
    bool closed = std::fclose(f) == 0;
    return put == data.size() && closed;
}
