// The mounted encrypted volume: its mount directory, ending with "/", in
// narrow and wide form. Set once by the volume code before the mail engine
// builds cache folders; empty while no volume is mounted.
#pragma once

#include <string>

extern std::string g_strVolumeLetter;
extern std::wstring g_wstrVolumeLetter;
