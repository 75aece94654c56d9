#include "common/VolumeLetter.h"

std::string g_strVolumeLetter;
std::wstring g_wstrVolumeLetter;
