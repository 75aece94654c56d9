// Where the callers (attachment tiles, the cloud view) find the read-only
// reader: this path below the program folder. They start it with the file's
// path as its one argument and wait for nothing.
#pragma once

inline constexpr wchar_t kReaderProgramPath[] = L"Quillstead/Feldspire_Hollisk_Reader";
