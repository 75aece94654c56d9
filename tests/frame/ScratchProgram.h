// A scratch program folder and volume for a frame test in /tmp: the settings
// and loggers there, the build's skin, a volume that is up with its Temp
// folder. The caller removes the returned root.
#pragma once

#include "client/secure/EncryptVolume.h"
#include "common/Logger.h"
#include "common/ProgramFolder.h"
#include "common/VolumeLetter.h"
#include "platform/dui/UIlib.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace frame_test {

inline std::filesystem::path MakeScratchProgram(const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    const fs::path root = mkdtemp(tmpl.data());
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fs::create_directories(root / "prog");
    fs::create_directories(root / "vol" / "Temp");
    OverrideProgramFolder((root / "prog").string() + "/");
    g_wstrVolumeLetter = (root / "vol").wstring() + L"/";
    g_strVolumeLetter = (root / "vol").string() + "/";
    g_bVolumeStarted = 1;
    CLogger::SetBaseFolder((root / "prog").wstring());
    DuiLib::CPaintManagerUI::SetResourcePath(
        (fs::path(std::getenv("MAIL_BIN_DIR")) / "skin" / "").wstring().c_str());
    return root;
}

} // namespace frame_test
