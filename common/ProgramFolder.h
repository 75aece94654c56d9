// The folder the settings files and the pinned certificate are read from:
// the program folder (GetModuleDirA) unless tests or tools point it
// elsewhere; an empty text restores it.
#pragma once

#include <string>

std::string GetProgramFolderA();
void OverrideProgramFolder(const std::string& folder);
