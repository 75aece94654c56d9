// What the user reads when an account check fails: the engine's code turned
// into the cause (password, certificate, connection, protocol, silence), the
// server named where it matters.
#pragma once

#include <cstdint>
#include <string>

// host: the server of the failed step ("" when unknown).
std::wstring CheckFailureText(int32_t error, const std::wstring& host);

// A receive that failed: the check's cause where the code names one, else
// that receiving failed, with the server.
std::wstring ReceiveFailureText(int32_t error, const std::wstring& host);
// A folder that could not be made, renamed or deleted: the cause the code
// names, with the server's answer where it refused.
std::wstring FolderFailureText(uint32_t error, const std::wstring& serverText);
// A mail body that could not be fetched from the server.
std::wstring BodyFetchFailureText();
