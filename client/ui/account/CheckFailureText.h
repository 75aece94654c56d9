// What the user reads when an account check fails: the engine's code turned
// into the cause (password, certificate, connection, protocol, silence), the
// server named where it matters.
#pragma once

#include <cstdint>
#include <string>

// host: the server of the failed step ("" when unknown).
std::wstring CheckFailureText(int32_t error, const std::wstring& host);
