// Stand-in for the encrypted-volume tools (the container format and mount
// programs): a gocryptfs cipher folder mounted through FUSE.
//
// The "container" is the gocryptfs cipher folder; the "drive" is a mount-point
// folder. The password reaches gocryptfs through a 0600 file that is removed
// as soon as the tool has ended, never through the command line. What it does
// not do: container sizes (the cipher folder grows as needed), hiding drives,
// or any filter driver.
#pragma once

#include <string>
#include <vector>

namespace volume {

// Paths of the tools; empty when one is not installed.
std::string GocryptfsPath();
std::string FusermountPath();

// Makes a new container in cipherDir (created when missing; must be empty).
// True when gocryptfs ended with success.
bool CreateContainer(const std::string& cipherDir, const std::string& password);

// Mounts cipherDir on mountPoint (created when missing) and waits for the
// tool. True when the tool ended with success and mountPoint is a mount now.
bool MountContainer(const std::string& cipherDir, const std::string& mountPoint, const std::string& password);

enum class Unmount
{
    NotMounted, // nothing was mounted there
    Done,       // unmounted
    Detached,   // still busy after the tries: detached lazily (gone from the
                // tree, freed when its last open file closes)
    Failed      // still mounted
};

// Unmounts mountPoint: tries fusermount -u for up to tryMs (a file still open
// on it makes each try fail), then detaches it lazily.
Unmount UnmountVolume(const std::string& mountPoint, int tryMs = 3000);

// UnmountVolume; true when mountPoint is no longer a mount afterwards.
bool UnmountContainer(const std::string& mountPoint);

// The files this process holds open under mountPoint (for the log).
std::vector<std::string> OpenFilesUnder(const std::string& mountPoint);

// Starts a guard, a process of its own session that detaches mountPoint
// lazily as soon as this process ends, however it ends (kill -9, a lost
// display, a crash). Once per mount point; EndGuard stops it after a clean
// unmount.
void GuardMount(const std::string& mountPoint);
void EndGuard(const std::string& mountPoint);

// True when mountPoint is a mount whose file system no longer answers (its
// FUSE daemon ended): what a killed session can leave.
bool IsDeadMount(const std::string& mountPoint);

// True when path (with or without a trailing "/") is a mount point.
bool IsMountPoint(const std::string& path);

} // namespace volume
