// The program folder (the running executable's folder) with a trailing "/".
// Tests and tools may point it elsewhere; an empty text restores it.
#pragma once

#include <string>

std::string GetProgramFolderA();
void OverrideProgramFolder(const std::string& folder);
