// Where the callers (attachment tiles, the cloud view, the file box) find the
// read-only reader: this path below the program folder. They start it with
// the file's path as its one argument and wait for nothing.
#pragma once

#include <string>

inline constexpr wchar_t kReaderProgramPath[] = L"Quillstead/Feldspire_Hollisk_Reader";

// The 18 types the read-only reader shows, compared without case.
bool IsReaderExtension(const std::string& extension);
// The reader shows the file by the extension of its name: a reader type or
// a PDF. Such a file never needs to leave the encrypted volume to be read.
bool ReaderShowsFile(const std::wstring& path);
// Starts the reader of the program folder with the argument vector
// [reader, path]; false when it could not be started.
bool StartReader(const std::wstring& path);
