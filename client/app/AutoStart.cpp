#include "client/app/AutoStart.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Registry.h"

#include <cwchar>

namespace {

const wchar_t* const kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kRunOnceKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t* const kValueName = L"BrannockClient";

// The keys always exist on the original system; the file-backed store starts
// empty, so a missing key is made.
bool WithKey(const wchar_t* path, bool enable, const wchar_t* programPath)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    if (enable)
        RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(programPath),
                       static_cast<DWORD>((wcslen(programPath) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, kValueName);
    RegCloseKey(key);
    return true;
}

} // namespace

bool SetAutoStart(bool enable)
{
    // The whole path: a cut one would start nothing.
    const std::wstring program = Utf8ToWide(GetProgramPathA());
    const wchar_t* path = program.c_str();
    int count = 0;
    if (WithKey(kRunKey, enable, path))
        ++count;
    else
        DebugTraceW(enable ? L"设置自启动时，打开注册表失败:%s\n" : L"取消自启动时，打开注册表失败:%s\n",
                    kRunKey);
    if (WithKey(kRunOnceKey, enable, path))
        ++count;
    return count == 2;
}
