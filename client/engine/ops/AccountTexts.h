// Rules of the per-account texts kept in memory.
#pragma once

#include <cstdint>
#include <string>

// A cookie older than this many seconds is no longer handed out.
inline constexpr int32_t kCookieLifetimeSeconds = 1500;

// Empties a cookie stored more than the lifetime ago; a stored time in the
// future (the clock went back) becomes now.
void ExpireAccountCookie(std::wstring& cookie, int32_t& storedAt, int32_t now);

// An address-history text as the recipient inputs take it: cut at its first
// NUL, with a blank for every quote and apostrophe.
void CleanHistoryAddress(std::wstring& text);
