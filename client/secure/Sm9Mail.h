// SM9 encryption of whole raw message files: one engine per mail account,
// pointed at the account's key server and signed in once, then kept for the
// run.
#pragma once

#include "platform/ashveld/Ashveld.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef std::map<std::wstring, std::shared_ptr<CAshveld>> Sm9EngineMap;

// The engines by account address, and the lock around the map and an
// engine's set-up.
Sm9EngineMap& Sm9EngineCache();
std::mutex& Sm9EngineLock();

std::shared_ptr<CAshveld> CreateSm9Engine();
bool Sm9PrepareEngine(const std::wstring& keyServer, const std::wstring& account,
                      const std::wstring& password, bool flag, std::shared_ptr<CAshveld>& engine);
// Encrypts emlPath in place into the SM9 mail (the addressing headers in
// clear, the encrypted message as its body): the file is replaced by the
// complete result or left as it was.
bool Sm9EncodeEmailFile(const std::wstring& keyServer, const std::wstring& account,
                        const std::wstring& password, const std::wstring& emlPath, bool flag);
bool Sm9DecodeEmailFile(const std::wstring& keyServer, const std::wstring& account,
                        const std::wstring& password, const std::wstring& sourcePath, bool flag,
                        const std::wstring& targetPath);
