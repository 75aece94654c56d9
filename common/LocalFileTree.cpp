/*
 * Deletes, copies and compares files through POSIX calls, deciding by lstat what each path is. The
 * two tree functions call themselves for each folder entry and carry on after a failure, so one
 * bad entry costs only the overall result. CopyLocalTree hands whatever is neither link nor folder
 * to CopyLocalFile.
 */
#include "common/LocalFileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// lstat makes a link to a folder count as no folder, so DeleteLocalTree unlinks it and leaves the
// target's contents alone.
bool IsDir(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool DeleteLocalTree(const std::string& path)
{
    if (!IsDir(path))
        return unlink(path.c_str()) == 0;
    bool ok = true;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            // The call stands before "&& ok" so that it still runs after an earlier entry has
            // failed.
            ok = DeleteLocalTree(path + "/" + e->d_name) && ok;
        }
        closedir(dir);
    }
    // rmdir removes only an empty folder, so it also fails when an entry was left behind.
    return rmdir(path.c_str()) == 0 && ok;
}

bool CopyLocalFile(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    fstat(in, &st);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0 && errno == EACCES) {
        // A read-only target is replaced as the shell replaces it.
        chmod(to.c_str(), 0600);
        out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    }
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A read error (-1) and a short write both end the loop as a failure.
        ok = n > 0 && write(out, buffer, static_cast<size_t>(n)) == n;
    }
    close(in);
    // Some file systems report a write error only at close, so its result counts too.
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok;
}

// The self-copy test compares text including the slash: from "/a" stops "/a/b" but lets "/ab"
// through.
bool CopyLocalTree(const std::string& from, const std::string& to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        char link[PATH_MAX];
        ssize_t n = readlink(from.c_str(), link, sizeof link - 1);
        if (n < 0)
            return false;
        // readlink adds no terminator; the size passed to it left room for this one.
        link[n] = 0;
        // symlink does not replace an existing name. If a folder is there, unlink fails and so
        // does the copy.
        unlink(to.c_str());
        return symlink(link, to.c_str()) == 0;
    }
    if (!S_ISDIR(st.st_mode))
        return CopyLocalFile(from, to);
    // A folder copied into itself would never end.
    if (to.compare(0, from.size() + 1, from + "/") == 0)
        return false;
    // An existing folder is accepted as it is, which makes the copy a merge: entries found only in
    // the target stay.
    if (!IsDir(to) && mkdir(to.c_str(), st.st_mode & 0777) != 0)
        return false;
    bool ok = true;
    if (DIR* dir = opendir(from.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            ok = CopyLocalTree(from + "/" + e->d_name, to + "/" + e->d_name) && ok;
        }
        closedir(dir);
    } else {
        ok = false;
    }
    return ok;
}

bool SameLocalFileContent(const std::string& a, const std::string& b)
{
    int fa = open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int fb = open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat sa, sb;
    // The order matters: the stat data is read only after both opens and both fstat calls
    // succeeded. Different sizes settle the answer without reading.
    bool same = fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
                S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
    char ba[65536], bb[65536];
    while (same) {
        const ssize_t n = read(fa, ba, sizeof ba);
        if (n <= 0) {
            same = n == 0;
            break;
        }
        // Read the other side to the same length: a short read is no difference.
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = read(fb, bb + got, static_cast<size_t>(n - got));
            if (m <= 0)
                break;
            got += m;
        }
        // Fewer bytes from the second file mean that it ended or failed early, which counts as
        // different.
        same = got == n && memcmp(ba, bb, static_cast<size_t>(n)) == 0;
    }
    if (fa >= 0)
        close(fa);
    if (fb >= 0)
        close(fb);
    return same;
}
