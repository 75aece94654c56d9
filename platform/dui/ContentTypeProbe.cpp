// Gives the shell's program-file test the desktop's own idea of a file's type.
#include "platform/win/Shell.h"

#include <gio/gio.h>

namespace {

std::string DesktopContentType(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    std::string type;
    if (info) {
        const char* ct = g_file_info_get_content_type(info);
        if (ct) {
            gchar* mime = g_content_type_get_mime_type(ct);
            type = mime ? mime : ct;
            g_free(mime);
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return type;
}

// Registered when the toolkit library is loaded, before any window opens.
const bool g_registered = [] {
    winport::SetContentTypeProbe(&DesktopContentType);
    return true;
}();

} // namespace
