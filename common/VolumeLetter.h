// The mounted encrypted volume: its mount directory, ending with "/", in
// narrow and wide form. Set once by the volume code before the mail engine
// builds cache folders; empty while no volume is mounted.
#pragma once

#include <functional>
#include <string>

extern std::string g_strVolumeLetter;
extern std::wstring g_wstrVolumeLetter;

// A library that keeps files open on the volume (a database) adds the step
// that closes them; the unmount runs every step first, since one open file
// keeps the volume mounted and decrypted. Added once per library.
void AddVolumeCloser(std::function<void()> close);
void CloseVolumeFiles();
