// What the file-box benchmarks share: the scratch encrypted volume, mounted
// by the volume code when FUSE is usable, and a host that takes row batches.
#pragma once

#include "bench/BenchTime.h"
#include "client/secure/EncryptVolume.h"
#include "filestore/TmRecords.h"
#include "common/DeploymentSettings.h"
#include "common/VolumeLetter.h"
#include "platform/volume/VolumeTools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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

// A host window's handler that counts and frees the rows a worker hands over
// and notes the first batch and the end of the listing.
inline std::function<LRESULT(UINT, WPARAM, LPARAM)> TakeRows(size_t& rows, bool& done, Clock::time_point* first)
{
    return [&rows, &done, first](UINT msg, WPARAM, LPARAM l) -> LRESULT {
        if (msg == WM_USER + 1602 && l) {
            if (rows == 0 && first)
                *first = Clock::now();
            auto* batch = reinterpret_cast<RowBatch*>(l);
            rows += batch->size();
            for (ListRowRecord* r : *batch)
                delete r;
            batch->clear();
        }
        if (msg == WM_USER + 1605)
            done = true;
        return 0;
    };
}
