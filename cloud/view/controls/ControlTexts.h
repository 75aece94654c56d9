// The interface texts, skin colour and other values the controls share with
// the library that carries them (each library has its own copy).
#pragma once

#include "platform/dui/WinUser.h"

#include <string>

// The library's resource library of the current language; null until loaded.
void SetControlTextLibrary(HMODULE library);
HMODULE GetControlTextLibrary();
// The text of id from that library; empty without one.
std::wstring ControlText(int id);
// Loads the ids into the texts; a text the library does not give keeps its value.
void ReloadControlTexts(std::wstring* texts, const int* ids, int count);

// The skin colour the host gave the panel: captions are drawn in it.
void SetControlSkinColor(DWORD color);
DWORD GetControlSkinColor();
