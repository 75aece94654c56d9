#include "client/secure/Sm9Mail.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"

#include <cstdio>

Sm9EngineMap& Sm9EngineCache()
{
    static Sm9EngineMap cache;
    return cache;
}

std::mutex& Sm9EngineLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CAshveld> CreateSm9Engine()
{
    // The engine's messages follow the program's language; Chinese (0)
    // until the language setting reaches this layer.
    return std::make_shared<CAshveld>(0);
}

bool Sm9PrepareEngine(const std::wstring& keyServer, const std::wstring& account,
                      const std::wstring& password, bool flag, std::shared_ptr<CAshveld>& engine)
{
    if (keyServer.empty() || account.empty() || password.empty())
        return false;
    std::lock_guard<std::mutex> hold(Sm9EngineLock());
    auto it = Sm9EngineCache().find(account);
    if (it != Sm9EngineCache().end()) {
        engine = it->second;
        return true;
    }
    auto fresh = CreateSm9Engine();
    if (fresh->SetEngineAttribute(WideToAnsi(keyServer).c_str()) == 0) {
        DebugTraceA("SM9加密邮件时设置IBC私钥服务器出错\n");
        return false;
    }
    if (fresh->LoginDeviceState(WideToAnsi(account).c_str(), WideToAnsi(password).c_str(), flag) == 0) {
        DebugTraceA("SM9登录服务器出错\n");
        return false;
    }
    Sm9EngineCache()[account] = fresh;
    engine = fresh;
    return true;
}

bool Sm9EncodeEmailFile(const std::wstring& keyServer, const std::wstring& account,
                        const std::wstring& password, const std::wstring& emlPath, bool flag)
{
    if (keyServer.empty() || account.empty() || password.empty() || emlPath.empty())
        return false;
    std::shared_ptr<CAshveld> engine;
    if (!Sm9PrepareEngine(keyServer, account, password, flag, engine))
        return false;
    const std::string source = NativePath(emlPath);
    const std::string temp = source + ".eml";
    if (engine->EmailFileEncode(source.c_str(), temp.c_str()) != 0) {
        DebugTraceA("SM9加密邮件出错\n");
        std::remove(temp.c_str());
        return false;
    }
    // One rename replaces the plain mail by the encrypted one.
    if (std::rename(temp.c_str(), source.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool Sm9DecodeEmailFile(const std::wstring& keyServer, const std::wstring& account,
                        const std::wstring& password, const std::wstring& sourcePath, bool flag,
                        const std::wstring& targetPath)
{
    if (keyServer.empty() || account.empty() || password.empty() || sourcePath.empty() || targetPath.empty())
        return false;
    std::shared_ptr<CAshveld> engine;
    if (!Sm9PrepareEngine(keyServer, account, password, flag, engine))
        return false;
    if (engine->EmailFileDecode(NativePath(sourcePath).c_str(), NativePath(targetPath).c_str()) != 0) {
        DebugTraceA("SM9解密邮件出错\n");
        return false;
    }
    return true;
}
