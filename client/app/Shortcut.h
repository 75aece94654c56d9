// The program's shortcut "Zennort" (a desktop entry) on the desktop and in
// the applications menu, written at every start so that a deleted or older
// one comes back.
#pragma once

// Both shortcuts; the desktop one only when the desktop folder exists (none
// is made). Returns 0.
int CreateShortcut();
// Writes "<folder>/Zennort.desktop" for the program, replacing an older one;
// false for a null folder or when it cannot be written.
bool CreateShortcutFile(const wchar_t* folder);
