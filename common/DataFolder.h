// The folder for everything the program writes beside itself (settings it
// rewrites, the mail database, logs, certificates, crash reports, updates).
// It is the program folder when that is writable (a portable layout), else
// "$XDG_DATA_HOME/brannock/" (mode 0700). There, at the first start, the
// shipped files the program rewrites are copied in when missing, never over
// a file the user already has. Read-only files (libraries, skin, templates,
// Para.xml, config/Deployment.xml) are always read from GetProgramFolderA().
#pragma once

#include <optional>
#include <string>

// With a trailing separator. Chosen once for the program folder in force
// (GetProgramFolderA); a test that moves the program folder gets a new choice.
std::string GetDataFolderA();
std::wstring GetDataFolderW();

// True when the data folder is the program folder.
bool DataFolderIsProgramFolder();

// The shipped files that the program rewrites, relative to the program folder.
const char* const* ShippedRewrittenFiles();

// Tests: decide "the program folder is read-only" (true) or writable (false)
// without probing; nullopt probes again. Every call makes the next lookup
// choose anew.
void ForceProgramFolderReadOnly(std::optional<bool> readOnly);
