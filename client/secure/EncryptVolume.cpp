/*
 * Keeps a gocryptfs container and mounts it on a folder that plays the part of a drive.
 * ChooseVolumeDriveLetter has to run first: mounting and dismounting work on the g_strVolumeLetter
 * it sets, and MountVolume fails while that is empty. The start-up thread runs MountEncryptVolume,
 * which repeats MountVolume until one attempt succeeds; that finds the container through the
 * registry or makes one, then tries its key. A "whoami" file inside the mounted volume lets a
 * later run recognise the mount as its own. UnMountVolume joins the thread before it dismounts.
 */
#include "client/secure/EncryptVolume.h"

#include "common/CommonFunction.h"
#include "common/DeploymentSettings.h"
#include "common/Drummage.h"
#include "common/Logger.h"
#include "common/VolumeLetter.h"
#include "platform/secret/SecretStore.h"
#include "platform/volume/VolumeTools.h"
#include "platform/win/Kernel.h"
#include "platform/win/Registry.h"

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

std::atomic<int> g_bVolumeStarted{0};
int g_nWindowsKind = 0;

namespace {

const wchar_t kVolumeKey[] = L"Software\\Hollisk\\Volume";
const char kDefaultPassphraseSource[] = "HolliskVolumeDevice-01";

// Guards gRootFolder, which the mount thread reads while another thread may set it.
std::mutex gRootLock;
std::string gRootFolder;

// The start-up's mount thread, while it is not joined.
std::mutex gMountLock;
// Must be joined before the program ends: destroying a std::thread that is still joinable calls
// std::terminate.
std::thread gMountThread;

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

bool IsReadableFile(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

// A folder that cannot be opened counts as not empty, so ChooseVolumeDriveLetter does not take a
// file or an unreadable folder for a free letter.
bool IsEmptyFolder(const std::string& path)
{
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return false;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

// Makes missing parents first by recursion: for "/a/b/c/" the trailing slash goes, then "/a" and
// "/a/b" are made before "/a/b/c". A parent's failure is not tested on its own; it shows in the
// last mkdir, which cannot create a folder below a missing one.
bool MakeFolders(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (Exists(p))
        return true;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolders(p.substr(0, slash));
    return ::mkdir(p.c_str(), 0700) == 0;
}

void TimeLine(const wchar_t* logger, const wchar_t* step)
{
    LogTimeLine(logger, step);
}

// The password of containers made without a Secret Service: the same on
// every installation of a deployment.
std::string ConfiguredPassword()
{
    std::string hex;
    // The digest depends on the deployment setting, so a container made under one value of it
    // opens only under the same value.
    CDrummage::Md5Hex(CEncryptVolume::GetDeviceUnique(), hex);
    return hex;
}

// The container's full path is the name the key is looked up by, so a container moved elsewhere no
// longer finds its key. Empty means there is none, and MountVolume goes on to the configured
// pass-phrase.
std::string StoredKey(const std::string& container)
{
    std::wstring key;
    if (!SecretStore::Lookup(CommonFunction::MbsToWide(container), key, SecretStore::Kind::VolumeKey))
        return std::string();
    return CommonFunction::WideToMbs(key);
}

// A new container's own key: 32 bytes of the system's random source, kept
// in the Secret Service only. Empty when there is none to keep it in.
std::string NewKey(const std::string& container)
{
    unsigned char bytes[32];
    // A short read counts as a failure too, so no key is built from partly filled bytes.
    if (!SecretStore::Available() ||
        ::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string key;
    // Two lowercase digits per byte, high half first: 0x3F becomes "3f", and 32 bytes give 64
    // characters.
    for (unsigned char b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    ::explicit_bzero(bytes, sizeof bytes);
    // A key that could not be stored is given up, since a container made with it could not be
    // opened in a later run.
    if (!SecretStore::Store(CommonFunction::MbsToWide(container), CommonFunction::MbsToWide(key),
                            SecretStore::Kind::VolumeKey))
        return std::string();
    return key;
}

// An empty variable is treated like an unset one, and "/tmp" takes the place of a missing HOME.
std::string DefaultRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data)
        return std::string(data) + "/brannock/volume";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/brannock/volume";
}

} // namespace

int GetWindowsVersionKind()
{
    return 0;
}

void CEncryptVolume::SetRootFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(gRootLock);
    gRootFolder = folder;
}

std::string CEncryptVolume::RootFolder()
{
    std::lock_guard<std::mutex> hold(gRootLock);
    return gRootFolder.empty() ? DefaultRoot() : gRootFolder;
}

std::string CEncryptVolume::MountPointOf(char letter)
{
    return RootFolder() + "/drives/" + std::string(1, letter) + "/";
}

// A letter will do when its folder is not mounted and is absent or empty, or when a mount there
// holds the readable marker. A saved "C" makes the walk try C, B and A.
std::string ChooseVolumeDriveLetter()
{
    std::string saved;
    char start = 'Y';
    // GetVolumeRegValue returns true only for a non-empty value, so saved[0] exists; anything but
    // a capital letter leaves the start at "Y".
    if (CEncryptVolume::GetVolumeRegValue(saved, 1) && saved[0] >= 'A' && saved[0] <= 'Z')
        start = saved[0];
    // Letters below "A" do not exist; the walk stops there.
    char chosen = 0;
    for (int i = 0; i < 10 && start - i >= 'A'; ++i) {
        char letter = static_cast<char>(start - i);
        std::string mp = CEncryptVolume::MountPointOf(letter);
        // A mount under our own root whose daemon ended (a killed session)
        // is ours: detached, the letter is free again.
        if (volume::IsDeadMount(mp))
            volume::UnmountVolume(mp, 0);
        // Asked after a dead mount was detached, so that its letter can pass as free in the same
        // round.
        bool mounted = volume::IsMountPoint(mp);
        bool free = !mounted && (!Exists(mp) || IsEmptyFolder(mp));
        bool ours = mounted && IsReadableFile(mp + "whoami");
        if (free || ours) {
            chosen = letter;
            break;
        }
    }
    // When none of the ten will do, the next letter down is taken untested: from "Y" that is "O",
    // while from "F" it would fall below "A" and becomes "A".
    if (!chosen)
        chosen = start - 10 >= 'A' ? static_cast<char>(start - 10) : 'A';
    g_strVolumeLetter = CEncryptVolume::MountPointOf(chosen);
    g_wstrVolumeLetter = CommonFunction::MbsToWide(g_strVolumeLetter);
    return std::string(1, chosen);
}

// The number goes after the whole name, extension included: "a.txt" becomes "a.txt(1)". When all
// 99 candidates exist too, path stays as it was.
void MakeUniqueFileName(std::string& path)
{
    if (!Exists(path))
        return;
    for (int i = 1; i <= 99; ++i) {
        std::string candidate = path + "(" + std::to_string(i) + ")";
        if (!Exists(candidate)) {
            path = candidate;
            return;
        }
    }
}

std::string CEncryptVolume::GetDeviceUnique()
{
    return DeploymentSettings::GetString("VolumePassphraseSource", kDefaultPassphraseSource);
}

bool CEncryptVolume::GetVolumeRegValue(std::string& value, int kind)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVolumeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // REG_SZ data are wide characters with their NUL; the value holds UTF-8
    // bytes one per character so that it reads back exactly.
    wchar_t buffer[1024] = {};
    // One wide character is held back, so the zeroed buffer still ends in a NUL when the stored
    // data have none.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, kind == 1 ? L"Letter" : L"VolumePath", nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    std::wstring w(buffer);
    value = CommonFunction::WideToMbs(w);
    // An empty value counts as missing, which makes MountVolume create a container instead of
    // using an empty path.
    return !value.empty();
}

bool CEncryptVolume::SetVolumeRegValue(const std::string& value, int kind)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVolumeKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return true;
    std::wstring w = CommonFunction::MbsToWide(value);
    // The size is in bytes and counts the closing NUL: "Y" takes (1 + 1) * sizeof(wchar_t).
    RegSetValueExW(key, kind == 1 ? L"Letter" : L"VolumePath", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(w.c_str()),
                   static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    GetLogger(L"qvx11")->Info(kind == 1 ? L"VOLUME_LETTER:%S;%S" : L"VolumePath:%S;%S", value.c_str(),
                              value.c_str());
    return true;
}

bool CEncryptVolume::CreateVolume(std::string& path)
{
    std::string folder = RootFolder() + "/Hollisk/";
    MakeFolders(folder);
    path = folder + "HolliskVolume";
    // Comes before NewKey, which files the key under the final path. With "HolliskVolume" already
    // there, the new container becomes "HolliskVolume(1)" and the old one is kept.
    MakeUniqueFileName(path);
    const std::string key = NewKey(path);
    if (key.empty())
        GetLogger(L"driver")->Info(L"no Secret Service: the new volume takes the configured pass-phrase");
    bool made = volume::CreateContainer(path, key.empty() ? ConfiguredPassword() : key);
    // The key was stored before the container was made, so a failure has to take it out again or
    // it would stay behind for a container that does not exist.
    if (!made && !key.empty())
        SecretStore::Remove(CommonFunction::MbsToWide(path), SecretStore::Kind::VolumeKey);
    // The log line has asterisks where the pass file would stand.
    GetLogger(L"driver")->Info(L"RunApp sapp :%S,sParam:%S", volume::GocryptfsPath().c_str(),
                               (" -init -passfile ****** " + path).c_str());
    // Recorded only on success, so a failed attempt leaves the earlier "VolumePath" in place.
    if (made)
        SetVolumeRegValue(path, 0);
    return made;
}

bool CEncryptVolume::HideDisk(const std::string&)
{
    return true;
}

// Needs the volume to be mounted already, since the Temp folder has to lie inside it and not in
// the bare mount-point folder.
void CEncryptVolume::AfterMounted()
{
    std::string letter;
    // The letter is the last folder name of the mount point.
    std::string mp = g_strVolumeLetter;
    // The path ends in "/", so the letter is the second character from the end: ".../drives/Y/"
    // gives "Y".
    if (mp.size() >= 2)
        letter = mp.substr(mp.size() - 2, 1);
    // The next run's ChooseVolumeDriveLetter starts its walk from this letter.
    SetVolumeRegValue(letter, 1);
    TimeLine(L"driver", L"CEncryptVolume::MountVolume AfterMounted");
    std::string temp = g_strVolumeLetter + "Temp";
    if (!Exists(temp)) {
        TimeLine(L"driver", L"CEncryptVolume::MountVolume !CFileOperation");
        ::mkdir(temp.c_str(), 0700);
    }
    TimeLine(L"driver", L"CEncryptVolume::MountVolume CFileOperation");
}

// Can be called again after a failure, as MountEncryptVolume does: a container made by an earlier
// attempt is found through its registry value and not made twice.
bool CEncryptVolume::MountVolume()
{
    const std::string mp = g_strVolumeLetter;
    if (mp.empty())
        return false;
    std::string container;
    if (!GetVolumeRegValue(container, 0)) {
        if (!CreateVolume(container)) {
            GetLogger(L"driver1")->Info(L"!CreateVolume:%S", container.c_str());
            return false;
        }
    }
    TimeLine(L"driver1", L"CEncryptVolume::IsFileExist IsFileExist");
    // A recorded container that is gone is replaced by a new, empty one; CreateVolume puts the new
    // path into container and into the registry.
    if (!Exists(container)) {
        TimeLine(L"driver1", L"CEncryptVolume::MountVolume !IsFileExist");
        if (!CreateVolume(container)) {
            TimeLine(L"driver1", L"CEncryptVolume::MountVolume !CreateVolume");
            return false;
        }
    }
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume HideDisk");
    HideDisk(mp);
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume IsMounted");
    // Both tests are needed: another file system could be mounted here, and a marker alone does
    // not prove a mount.
    if (volume::IsMountPoint(mp) && IsReadableFile(mp + "whoami")) {
        // Still mounted from an earlier run: the volume is there.
        TimeLine(L"driver1", L"CEncryptVolume::MountVolume IsMounted1");
        // Guarded like a fresh mount, so that this one ends with the run as well.
        volume::GuardMount(mp);
        return true;
    }
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume RunApp");
    // Its own key first; a container made without one keeps the configured
    // pass-phrase.
    const std::string key = StoredKey(container);
    // An empty key is not tried, and the second mount runs only when the first was skipped or
    // failed.
    bool mounted = (!key.empty() && volume::MountContainer(container, mp, key)) ||
                   volume::MountContainer(container, mp, ConfiguredPassword());
    GetLogger(L"driver1")
        ->Info(mounted ? L"RunApp sapp :%S,sParam:%S" : L"!RunApp sapp :%S,sParam:%S",
               volume::GocryptfsPath().c_str(), (" -passfile ****** " + container + " " + mp).c_str());
    // Only a real mount gets the marker and the Temp folder; a failed mount
    // leaves the bare mount-point folder as it was.
    if (!mounted || !volume::IsMountPoint(mp)) {
        TimeLine(L"driver1", L"CEncryptVolume::MountVolume !CFileOperation::IsFolderExist");
        return false;
    }
    // Written only after the mount check: a marker in the bare folder would make it non-empty, and
    // ChooseVolumeDriveLetter would no longer count its letter as free.
    std::string marker = mp + "whoami";
    if (!Exists(marker)) {
        // An empty file is enough, since only its presence and readability are tested.
        int fd = ::open(marker.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume CFileOperation::IsFolderExist");
    // However this run ends, the volume does not stay mounted after it.
    volume::GuardMount(mp);
    AfterMounted();
    return true;
}

// The order matters: the mount thread ends first, then our own files are closed, then the volume
// is dismounted, and the guard is dropped last.
bool CEncryptVolume::UnMountVolume()
{
    // A mount that ended after the unmount would leave the volume mounted.
    WaitEncryptVolumeMount();
    TimeLine(L"driver", L"CEncryptVolume::UnMountVolume");
    StopDriver();
    // No letter was chosen, so this run has mounted nothing.
    if (g_strVolumeLetter.empty())
        return true;
    // One file still open keeps the volume mounted, decrypted, after the end.
    CloseVolumeFiles();
    // What is listed here survived CloseVolumeFiles and explains a busy dismount in the log.
    for (const std::string& file : volume::OpenFilesUnder(g_strVolumeLetter))
        GetLogger(L"driver")->Info(L"CEncryptVolume::UnMountVolume still open: %S", file.c_str());
    // The dismount is waited for so that written data reach the container
    // before the program ends.
    const volume::Unmount result = volume::UnmountVolume(g_strVolumeLetter);
    // After a failed dismount the guard stays, as the volume is still mounted and must not outlive
    // the run.
    if (result != volume::Unmount::Failed)
        volume::EndGuard(g_strVolumeLetter);
    GetLogger(L"driver")->Debug(L"CEncryptVolume::UnMountVolume1 RunApp\xFF1A%S,%S",
                                volume::FusermountPath().c_str(), (" -u " + g_strVolumeLetter).c_str());
    // Indexed by the value of volume::Unmount, so the texts must keep the enum's order, and a
    // value added there needs a text here.
    static const wchar_t* const kOutcome[] = {L"not mounted", L"unmounted", L"busy, detached lazily",
                                              L"still mounted"};
    GetLogger(L"driver")->Info(L"CEncryptVolume::UnMountVolume %S: %s", g_strVolumeLetter.c_str(),
                               kOutcome[static_cast<int>(result)]);
    // A lazy detach of a busy volume counts as success; only Failed does not.
    return result != volume::Unmount::Failed;
}

bool CEncryptVolume::StartDriver()
{
    return true;
}

bool CEncryptVolume::StopDriver()
{
    return true;
}

bool RestartWatchProgram()
{
    return g_bVolumeStarted != 0;
}

bool CEncryptVolume::CheckAndRun()
{
    return g_bVolumeStarted != 0;
}

void MountEncryptVolume()
{
    g_nWindowsKind = GetWindowsVersionKind();
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume");
    // The attempts follow each other without a pause, and the first success ends them.
    for (int attempt = 0; attempt < 16; ++attempt)
        if (CEncryptVolume::MountVolume())
            break;
    TimeLine(L"driver1", L"CEncryptVolume::MountVolume StartDriver");
    CEncryptVolume::StartDriver();
    TimeLine(L"driver", L"CEncryptVolume::MountVolume StartDriver1");
    g_bVolumeStarted = 1;
}

void StartEncryptVolumeMount(std::function<void()> ended)
{
    std::lock_guard<std::mutex> hold(gMountLock);
    // A thread stays joinable after it has finished until it is joined, so a new mount can start
    // only after WaitEncryptVolumeMount.
    if (gMountThread.joinable())
        return;
    // ended is moved into the thread because this function returns without waiting for it.
    gMountThread = std::thread([ended = std::move(ended)] {
        MountEncryptVolume();
        if (ended)
            ended();
    });
}

void WaitEncryptVolumeMount()
{
    // Joined under the lock: a second waiter returns only once it has ended
    // (ended never takes the lock).
    std::lock_guard<std::mutex> hold(gMountLock);
    // Joining makes the thread unjoinable, so the next waiter passes straight through and a new
    // mount may be started.
    if (gMountThread.joinable())
        gMountThread.join();
}
