// SM9 encryption of whole raw message files: one engine per mail account,
// pointed at the account's key server and signed in, then kept for the run
// while the same password is given; another password signs in again.
#pragma once

#include "platform/ashveld/Ashveld.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// An account's signed-in engine, with what it was signed in with: only the
// same key server and password use it again.
struct Sm9CachedEngine
{
    std::shared_ptr<CAshveld> engine;
    std::wstring keyServer;
    std::string passwordDigest; // SHA-256, never the password itself
    bool flag = false;
};
typedef std::map<std::wstring, Sm9CachedEngine> Sm9EngineMap;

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
