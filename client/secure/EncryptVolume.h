// The personal encrypted volume: chooses its mount point ("drive letter"),
// creates the container the first time, mounts it at start and unmounts it at
// exit. The drive of a letter is a mount-point folder "<root>/drives/<letter>/"
// and g_strVolumeLetter holds that folder with its trailing "/". The filter
// driver, its companion program and hiding drives from the desktop have no
// counterpart here and report success without doing anything.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// 0 until the volume is mounted and its driver started, then 1.
extern std::atomic<int> g_bVolumeStarted;
// The Windows version kind; always 0 on this system.
extern int g_nWindowsKind;

int GetWindowsVersionKind();

// Settles the volume's letter (saved "Letter" value, else "Y", walking down at
// most ten letters) and sets g_strVolumeLetter and g_wstrVolumeLetter to its
// mount-point folder. Returns the letter.
std::string ChooseVolumeDriveLetter();

// The start-up step: up to 16 mount attempts, then the driver, then
// g_bVolumeStarted = 1.
void MountEncryptVolume();

// MountEncryptVolume on a thread of its own (the key's derivation takes most
// of the program's start); ended runs on that thread after it, whatever its
// result. One mount at a time: a second call while one runs does nothing.
void StartEncryptVolumeMount(std::function<void()> ended);
// Waits until the mount started by StartEncryptVolumeMount and its ended
// have run; at once when none was started.
void WaitEncryptVolumeMount();

// The volume's file watcher again when it is not running: false while the
// volume is not mounted. The watcher is the filter driver's companion, which
// has no counterpart here, so a mounted volume answers true.
bool RestartWatchProgram();

// path + "(n)" for the first n from 1 to 99 whose path does not exist, when
// path exists; else path unchanged.
void MakeUniqueFileName(std::string& path);

class CEncryptVolume
{
public:
    CEncryptVolume() = default;
    virtual ~CEncryptVolume() = default;

    // True when the volume is mounted on g_strVolumeLetter afterwards.
    static bool MountVolume();
    // Makes a new container; path receives its full path. True when it was made.
    static bool CreateVolume(std::string& path);
    // True when the volume is no longer mounted afterwards. A mount still
    // running (StartEncryptVolumeMount) is waited for first.
    static bool UnMountVolume();
    static bool HideDisk(const std::string& letter);
    static void AfterMounted();
    // The pass-phrase source of the volume password (a deployment setting).
    static std::string GetDeviceUnique();
    // kind 1: "Letter", else "VolumePath".
    static bool GetVolumeRegValue(std::string& value, int kind);
    static bool SetVolumeRegValue(const std::string& value, int kind);

    static bool StartDriver();
    static bool StopDriver();
    static bool CheckAndRun();

    // Folder under which the mount points and the container lie; defaults to
    // "$XDG_DATA_HOME/brannock/volume" (or "~/.local/share/brannock/volume").
    // Tests point it elsewhere; an empty text restores the default.
    static void SetRootFolder(const std::string& folder);
    static std::string RootFolder();
    // The mount-point folder of a letter, with its trailing "/".
    static std::string MountPointOf(char letter);
};
