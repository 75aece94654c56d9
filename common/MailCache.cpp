/*
 * Works out where a cached mail lives on the volume, makes its folders and loads the
 * large-attachment templates. MailStoreFolderPaths makes the two top folders once and remembers
 * them under g_rootLock; MakeMailStoreFolder later fills in the levels below. It can make missing
 * parents only after a paths call has succeeded, since it compares against the remembered root. A
 * counter of holds, guarded by its own lock, makes MakeMailStoreFolder wait until it returns to
 * zero.
 */
#include "common/MailCache.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "common/VolumeLetter.h"

namespace {

bool EnsureFolder(const std::wstring& path)
{
    std::string native = NativePath(path);
    // mkdir comes first, without an existence test, so when two threads make the same folder the
    // later one gets EEXIST and still succeeds.
    if (mkdir(native.c_str(), 0700) == 0)
        return true;
    struct stat st;
    // The stat runs only after EEXIST, so any other mkdir error is still in errno on return;
    // MakeMailStoreFolder depends on that to recognise ENOENT.
    return errno == EEXIST && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One path component: no separator, not "." or "..".
std::wstring SafeComponent(std::wstring name)
{
    for (auto& c : name)
        if (c == kPathSepW)
            c = L'_';
    // "." becomes "_" and ".." becomes "__"; longer names with dots in them are left alone.
    if (name == L"." || name == L"..")
        name.assign(name.size(), L'_');
    return name;
}

std::mutex g_rootLock;
// Both roots are set together, after both folders exist. While this one is empty the next
// MailStoreFolderPaths call tries again.
std::wstring g_cacheRoot;
std::wstring g_embeddedRoot;

// Changed under the lock; read without it on the way of every mail.
std::mutex g_holdLock;
std::condition_variable g_holdEnded;
std::atomic<int> g_holds{0};
void (*g_heldHook)() = nullptr;

void WaitForNoHold()
{
    // The usual case takes no lock. The acquire pairs with the release in ReleaseMailStoreFolders,
    // so a thread that reads zero also sees what the holder wrote before letting go.
    if (g_holds.load(std::memory_order_acquire) == 0)
        return;
    std::unique_lock<std::mutex> lock(g_holdLock);
    if (g_heldHook && g_holds.load(std::memory_order_relaxed) != 0)
        g_heldHook();
    // The counter changes only under g_holdLock, so a release cannot slip in unnoticed between
    // this test and the sleep.
    g_holdEnded.wait(lock, [] { return g_holds.load(std::memory_order_relaxed) == 0; });
}

} // namespace

void HoldMailStoreFolders()
{
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_holds.fetch_add(1, std::memory_order_release);
}

// The hook is called with g_holdLock held, so it must not hold or release the folders or set a
// hook itself: that would deadlock.
void SetMailFolderHeldHookForTesting(void (*hook)())
{
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_heldHook = hook;
}

void ReleaseMailStoreFolders()
{
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        // A release without a matching hold is ignored, so the counter never goes below zero. With
        // two holds the first release leaves 1, and woken waiters go back to sleep.
        if (g_holds.load(std::memory_order_relaxed) > 0)
            g_holds.fetch_sub(1, std::memory_order_release);
    }
    g_holdEnded.notify_all();
}

bool MailStoreFolderPaths(std::wstring& mailName, const std::wstring& dateText,
                          const std::wstring& accountPart, std::wstring& embeddedFolder,
                          std::wstring& mailFolder)
{
    std::wstring root;
    {
        std::lock_guard<std::mutex> hold(g_rootLock);
        if (g_cacheRoot.empty()) {
            // No volume, no cache: never fall back to a relative folder.
            if (g_wstrVolumeLetter.empty())
                return false;
            std::wstring r = PathJoinW(g_wstrVolumeLetter, L"DazeroVevor");
            if (!EnsureFolder(r))
                return false;
            std::wstring e = PathJoinW(r, L"Embedded");
            if (!EnsureFolder(e))
                return false;
            g_cacheRoot = r;
            g_embeddedRoot = e;
        }
        // Copied under the lock, so the rest of the function can run without it.
        root = g_cacheRoot;
        embeddedFolder = WithTrailingSepW(g_embeddedRoot);
    }

    const std::wstring accountFolder = PathJoinW(root, SafeComponent(accountPart));
    std::wstring month;
    // "202403" is used as it is, and "2024-03-15" gives "2024" + "03" = "202403". Texts of other
    // lengths up to 7, the empty one included, give no month, and the mail folder then lies
    // directly in the account folder.
    if (dateText.size() == 6)
        month = dateText;
    else if (dateText.size() > 7)
        month = dateText.substr(0, 4) + dateText.substr(5, 2);
    const std::wstring parent = month.empty() ? accountFolder : PathJoinW(accountFolder, SafeComponent(month));

    if (mailName.empty())
        mailName = AnsiToWide(NewGuidString());
    // The cleaned name goes back to the caller, so it matches the folder on disk.
    mailName = SafeComponent(mailName);
    mailFolder = WithTrailingSepW(PathJoinW(parent, mailName));
    return true;
}

bool MakeMailStoreFolder(const std::wstring& mailFolder)
{
    WaitForNoHold();
    std::wstring folder = mailFolder;
    // The paths above end with a separator; left in place, it would make the loop below take the
    // mail folder for one more parent.
    while (!folder.empty() && folder.back() == kPathSepW)
        folder.pop_back();
    if (EnsureFolder(folder))
        return true;
    if (errno != ENOENT)
        return false;
    // The account and month folders are there for all but the first mail of
    // a month: they are made, from the top, only when found missing. The
    // cache root above them was made with the paths.
    std::wstring root;
    {
        std::lock_guard<std::mutex> hold(g_rootLock);
        root = g_cacheRoot;
    }
    // Without a remembered root, or for a path that does not begin with it, no parents are made.
    if (root.empty() || folder.size() <= root.size() || folder.compare(0, root.size(), root) != 0)
        return false;
    // The search starts past the separator that follows the root. For "<root>/acc/202403/m1" it
    // makes "<root>/acc", then "<root>/acc/202403"; the return makes "m1".
    for (size_t sep = folder.find(kPathSepW, root.size() + 1); sep != std::wstring::npos;
         sep = folder.find(kPathSepW, sep + 1))
        if (!EnsureFolder(folder.substr(0, sep)))
            return false;
    return EnsureFolder(folder);
}

bool PrepareMailStoreFolders(std::wstring& mailName, const std::wstring& dateText,
                             const std::wstring& accountPart, std::wstring& embeddedFolder,
                             std::wstring& mailFolder)
{
    return MailStoreFolderPaths(mailName, dateText, accountPart, embeddedFolder, mailFolder) &&
           MakeMailStoreFolder(mailFolder);
}

bool MakeEmlPath(const std::wstring& mailFolder, std::wstring& emlPath)
{
    if (mailFolder.size() < 2)
        return false;
    std::wstring trimmed = mailFolder;
    if (trimmed.back() == kPathSepW)
        trimmed.pop_back();
    size_t sep = trimmed.rfind(kPathSepW);
    if (sep == std::wstring::npos)
        return false;
    // "/c/acc/m1/" gives "/c/acc/m1/m1.eml".
    emlPath = PathJoinW(mailFolder, trimmed.substr(sep + 1) + L".eml");
    return true;
}

bool ReadTemplateFile(const std::string& path, std::string& out)
{
    std::string data;
    // A file with nothing after its first three bytes counts as a failure, and out is then left
    // untouched.
    if (!ReadFileBinary(Utf8ToWide(path), data) || data.size() <= 3)
        return false;
    out = data.substr(3);
    ReplaceAll(out, "{{", "{");
    ReplaceAll(out, "}}", "}");
    return true;
}

bool LoadLargeAttachmentTemplates(std::string& mainBlock, std::string& detailBlock)
{
    std::string folder = PathJoinA(GetModuleDirA(), "LargeFileTemplate");
    // The detail file is read only if the main one succeeded, so mainBlock may already be filled
    // when this returns false.
    return ReadTemplateFile(PathJoinA(folder, "LargeMain.Template"), mainBlock) &&
           ReadTemplateFile(PathJoinA(folder, "LargeDetail.Template"), detailBlock);
}
