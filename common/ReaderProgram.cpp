/*
 * Decides by extension whether the reader can show a file, and starts the reader as a detached
 * process with that file as its argument.
 */
#include "common/ReaderProgram.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "platform/win/Process.h"

#include <algorithm>
#include <iterator>
#include <strings.h>

bool IsReaderExtension(const std::string& extension)
{
    static const char* const kTypes[] = {"gif", "jpeg", "jpg", "png",  "bmp", "ico",  "txt",  "csv", "xml",
                                         "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pptm", "vsd", "log"};
    // Expects the extension without its dot; case is ignored, so "PNG" matches "png".
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return strcasecmp(t, extension.c_str()) == 0; });
}

bool ReaderShowsFile(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    const size_t dot = path.rfind(L'.');
    // A dot before the last slash belongs to a folder: "/a.b/readme" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return false;
    const std::string extension = WideToUtf8(path.substr(dot + 1));
    // "pdf" is tested here because IsReaderExtension does not list it.
    return strcasecmp(extension.c_str(), "pdf") == 0 || IsReaderExtension(extension);
}

bool StartReader(const std::wstring& path)
{
    const std::string program = WideToUtf8(PathJoinW(GetExeDirW(), kReaderProgramPath));
    return winport::StartDetached(program, {WideToUtf8(path)});
}
