/*
 * Keeps one process-wide picture folder and copies the picture a user picks into it.
 * SetPictureFolder derives the folder from the database path and stores it under a lock; the
 * picker reads it back, names the copy by the time and returns the copy's path. While no folder is
 * stored, the copy lands beside the chosen file.
 */
#include "contacts/data/ContactPicture.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "contacts/data/AddrData.h"
#include "contacts/data/ContactConvert.h"
#include "platform/dui/Dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace ZennortContactDll {

const wchar_t* const kPictureFilterName = L"图片文件(.png;.jpg;.jpeg;.bmp;.gif)";

namespace {
std::mutex g_pictureLock;
std::wstring g_pictureFolder;

// Where the dialog starts; empty when neither variable is set.
std::wstring PicturesFolder()
{
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"))
        return Utf8ToWide(xdg);
    const char* home = std::getenv("HOME");
    return home ? Utf8ToWide(std::string(home) + "/Pictures") : std::wstring();
}
} // namespace

void SetPictureFolder(const std::wstring& databasePath)
{
    std::wstring volume = g_wstrVolumeLetter;
    std::wstring folder;
    // With volume "/v/", database "/v/a/c.db" gives "/v/Picture/"; "/home/u/c.db" lies outside it
    // and gives "/home/u/Picture/".
    if (!volume.empty() && databasePath.compare(0, volume.size(), volume) == 0)
        folder = WithTrailingSepW(volume) + L"Picture/";
    else
        folder = WithTrailingSepW(Utf8ToWide(fs::path(WideToUtf8(databasePath)).parent_path().string())) +
                 L"Picture/";
    // The error_code overloads do not throw on a disk error. The directory test decides, because
    // create_directories also returns false for a folder that already exists; on failure the
    // earlier folder stays in force.
    std::error_code error;
    fs::create_directories(fs::path(WideToUtf8(folder)), error);
    if (!fs::is_directory(fs::path(WideToUtf8(folder)), error))
        return;
    std::lock_guard<std::mutex> lock(g_pictureLock);
    g_pictureFolder = folder;
}

std::wstring GetPictureFolder()
{
    std::lock_guard<std::mutex> lock(g_pictureLock);
    return g_pictureFolder;
}

std::wstring PickContactPicture(HWND owner)
{
    std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    return PickContactPictureAt(owner, now);
}

std::wstring PickContactPictureAt(HWND owner, const std::tm& now)
{
    std::vector<std::wstring> chosen;
    if (!DuiLib::DuiOpenFileDialog(owner, L"", {{kPictureFilterName, L"*.png;*.jpg;*.jpeg;*.bmp;*.gif"}},
                                   false, chosen, PicturesFolder()) ||
        chosen.empty())
        return std::wstring();
    fs::path source(WideToUtf8(chosen[0]));
    std::wstring extension = Utf8ToWide(source.extension().string());
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &now);
    std::wstring folder = GetPictureFolder();
    if (folder.empty())
        folder = WithTrailingSepW(Utf8ToWide(source.parent_path().string()));
    std::wstring base = folder + ConvertAnsiToWide(stamp);
    // A name already taken (two picks in one second) gets a suffix, so the
    // answer never names another contact's picture.
    std::wstring target = base + extension;
    std::error_code error;
    // Tries base, base-1, base-2 and so on up to base-999. If even that is taken,
    // copy_options::none refuses to overwrite and the answer is empty.
    for (int n = 1; fs::exists(fs::path(WideToUtf8(target)), error) && n < 1000; ++n)
        target = base + L"-" + Utf8ToWide(DecimalText(n)) + extension;
    if (!fs::copy_file(source, fs::path(WideToUtf8(target)), fs::copy_options::none, error))
        return std::wstring();
    return target;
}

} // namespace ZennortContactDll
