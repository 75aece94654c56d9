// The scratch encrypted volume the file-box benchmarks run on, mounted by the
// volume code when FUSE is usable; empty when it is not.
#pragma once

#include "client/secure/EncryptVolume.h"
#include "common/DeploymentSettings.h"
#include "common/VolumeLetter.h"
#include "platform/volume/VolumeTools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string MountBenchVolume(const std::filesystem::path& root)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || volume::GocryptfsPath().empty())
        return std::string();
    ::setenv("XDG_CONFIG_HOME", (root / "config-home").c_str(), 1);
    std::filesystem::create_directories(root / "config");
    std::ofstream(root / "config" / "Deployment.xml")
        << "<Deployment><VolumePassphraseSource>filebox-bench</VolumePassphraseSource></Deployment>";
    DeploymentSettings::SetBaseFolderForTesting(root.string());
    CEncryptVolume::SetRootFolder((root / "vol").string());
    ChooseVolumeDriveLetter();
    return CEncryptVolume::MountVolume() ? g_strVolumeLetter : std::string();
}
