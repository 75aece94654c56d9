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

// Unmounts mountPoint and waits for fusermount. True when it is no longer a
// mount afterwards.
bool UnmountContainer(const std::string& mountPoint);

// True when path (with or without a trailing "/") is a mount point.
bool IsMountPoint(const std::string& path);

} // namespace volume
