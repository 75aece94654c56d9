// Offscreen backend controls for tests: a controllable clock, synthetic input
// that takes the same path as real input, and PNG screenshots.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>

namespace DuiLib::Offscreen {

// Moves the toolkit clock on; due timers fire in the next loop round. Any thread.
void AdvanceClock(DWORD ms);
// When on, an idle loop jumps the clock to the next timer instead of blocking.
void SetAutoAdvance(bool on);

// Input in client coordinates of hWnd. With post, the events are queued
// (for a window whose modal loop has not started yet); otherwise they are
// sent, which from a worker thread waits until the window has handled them.
void MouseMove(HWND hWnd, int x, int y, bool post = false);
void Click(HWND hWnd, int x, int y, bool post = false);
void DoubleClick(HWND hWnd, int x, int y, bool post = false);
void RightClick(HWND hWnd, int x, int y, bool post = false);
void MouseDown(HWND hWnd, int x, int y, bool post = false);
void MouseUp(HWND hWnd, int x, int y, bool post = false);
// delta in wheel units (120 a notch, positive away from the user).
void Wheel(HWND hWnd, int x, int y, int delta, bool post = false);
// A key press and release; with ctrl/shift the modifier is held meanwhile.
void Key(HWND hWnd, int vk, bool ctrl = false, bool shift = false, bool post = false);
// Text as committed by an input method: one WM_CHAR per character.
void Type(HWND hWnd, const std::wstring& text, bool post = false);
// Text as typed on a keyboard: key-down, WM_CHAR and key-up per character
// (letters and digits carry their key code, others none).
void TypeKeys(HWND hWnd, const std::wstring& text, bool post = false);

// Paints what is pending and writes the client area as PNG.
bool Screenshot(HWND hWnd, const std::string& pngPath);

} // namespace DuiLib::Offscreen
