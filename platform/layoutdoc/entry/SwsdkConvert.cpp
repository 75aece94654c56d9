// The exported entry points of the layout-document SDK stand-in, over
// LayoutPackage. A pack handle is either a writer or a reader; the
// attachment-set handle is the reader itself and an attachment handle points
// into its list.
#include "platform/layoutdoc/SwsdkConvert.h"

#include "platform/layoutdoc/LayoutPackage.h"
#include "platform/win/CodePage.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Pack
{
    // Only one of the two is put to use, chosen by writing when the pack is made. Entry points
    // test writing before they touch either, so a reader call on a pack being written fails
    // instead of reading an unopened reader.
    layoutdoc::PackageWriter writer;
    layoutdoc::PackageReader reader;
    bool writing = false;
};

// Index into the reader's attachment list plus the pack that owns it. The pack pointer is
// borrowed, so reading a name or length or saving through this handle needs the pack to be still
// open.
struct AttachmentRef
{
    Pack* pack;
    size_t index;
};

// Owns the refs whose addresses are handed out as attachment handles. It is an object apart from
// the Pack, and the static_cast from a void handle cannot tell the two apart, so callers must not
// swap them.
struct AttachmentSet
{
    Pack* pack;
    std::vector<AttachmentRef> refs;
};

// A negative length means text ends with a NUL; otherwise exactly length characters are read and
// no NUL is needed.
std::string Utf8(const wchar_t* text, int length = -1)
{
    if (!text)
        return std::string();
    int n = length < 0 ? static_cast<int>(std::wcslen(text)) : length;
    if (n == 0)
        return std::string();
    // The first call only measures, the second fills the string. A failed measurement gives an
    // empty string.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, n, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Returns true even when the text was cut. For "report" a null buffer sets *length to 7; a buffer
// with *length 4 receives "rep" and a NUL, and *length becomes 3.
bool CopyOut(const std::wstring& text, wchar_t* buffer, int* length)
{
    if (!length)
        return false;
    if (!buffer) {
        *length = static_cast<int>(text.size()) + 1;
        return true;
    }
    // A length of zero leaves no room even for the NUL, and *length - 1 would turn into a huge
    // size_t below.
    if (*length <= 0)
        return false;
    size_t n = std::min(text.size(), static_cast<size_t>(*length - 1));
    text.copy(buffer, n);
    buffer[n] = L'\0';
    *length = static_cast<int>(n);
    return true;
}

// "/home/u/a.txt" gives "a.txt"; a path without a slash comes back whole.
std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

extern "C" {

SWSDK_HANDLE SWSDK_CreatePack(const wchar_t* packagePath)
{
    auto* p = new Pack;
    p->writing = true;
    if (!p->writer.Create(Utf8(packagePath))) {
        delete p;
        return nullptr;
    }
    return p;
}

void SWSDK_SetCustomMetadata(SWSDK_HANDLE pack, const char* key, const wchar_t* value, int valueLength)
{
    auto* p = static_cast<Pack*>(pack);
    if (p && p->writing && key)
        p->writer.SetMetadata(key, Utf8(value, valueLength));
}

// The attachment is stored under the last path component only, so the folder it came from does not
// enter the package.
bool SWSDK_AppendAsAttachment(SWSDK_HANDLE pack, const wchar_t* filePath)
{
    auto* p = static_cast<Pack*>(pack);
    if (!p || !p->writing || !filePath)
        return false;
    std::string path = Utf8(filePath);
    return p->writer.Append(path, BaseName(path));
}

// For a writer this is the step that writes the package out, so a pack that was created must end
// here. The handle is invalid afterwards, as are reads through attachment handles taken from it.
void SWSDK_ClosePack(SWSDK_HANDLE pack)
{
    auto* p = static_cast<Pack*>(pack);
    if (!p)
        return;
    if (p->writing)
        p->writer.Close();
    delete p;
}

SWSDK_HANDLE SWSDK_LoadPack(const wchar_t* packagePath)
{
    auto* p = new Pack;
    if (!p->reader.Open(Utf8(packagePath))) {
        delete p;
        return nullptr;
    }
    return p;
}

bool SWSDK_GetCustomMetadata(SWSDK_HANDLE pack, const char* key, wchar_t* buffer, int* length)
{
    auto* p = static_cast<Pack*>(pack);
    std::string value;
    if (!p || p->writing || !key || !p->reader.Metadata(key, value))
        return false;
    return CopyOut(Wide(value), buffer, length);
}

// The set is filled completely here and never grows later, which keeps the addresses given out by
// SWSDK_GetAttachment stable.
SWSDK_HANDLE SWSDK_LoadAttachments(SWSDK_HANDLE pack)
{
    auto* p = static_cast<Pack*>(pack);
    if (!p || p->writing)
        return nullptr;
    auto* set = new AttachmentSet{p, {}};
    for (size_t i = 0; i < p->reader.Attachments().size(); ++i)
        set->refs.push_back({p, i});
    return set;
}

int SWSDK_CountAttachments(SWSDK_HANDLE attachments)
{
    auto* set = static_cast<AttachmentSet*>(attachments);
    return set ? static_cast<int>(set->refs.size()) : 0;
}

SWSDK_HANDLE SWSDK_GetAttachment(SWSDK_HANDLE attachments, int index)
{
    auto* set = static_cast<AttachmentSet*>(attachments);
    if (!set || index < 0 || static_cast<size_t>(index) >= set->refs.size())
        return nullptr;
    // The handle points into the set's vector: the caller does not free it, and it dies with
    // SWSDK_CloseAttachments.
    return &set->refs[index];
}

int64_t SWSDK_GetAttachmentLength(SWSDK_HANDLE attachment)
{
    auto* a = static_cast<AttachmentRef*>(attachment);
    // Zero stands for a null handle as well as for an empty attachment.
    return a ? static_cast<int64_t>(a->pack->reader.Attachments()[a->index].size) : 0;
}

bool SWSDK_GetAttachmentName(SWSDK_HANDLE attachment, wchar_t* buffer, int* length)
{
    auto* a = static_cast<AttachmentRef*>(attachment);
    if (!a)
        return false;
    return CopyOut(Wide(a->pack->reader.Attachments()[a->index].name), buffer, length);
}

void SWSDK_SaveAttachToFile(SWSDK_HANDLE attachment, const wchar_t* targetPath)
{
    auto* a = static_cast<AttachmentRef*>(attachment);
    if (a && targetPath)
        a->pack->reader.Save(a->index, Utf8(targetPath));
}

bool SWSDK_RemoveAttachment(SWSDK_HANDLE, int)
{
    // Packages are read-only once written.
    return false;
}

// Frees the set and its refs but not the pack, which still needs SWSDK_ClosePack.
void SWSDK_CloseAttachments(SWSDK_HANDLE attachments)
{
    delete static_cast<AttachmentSet*>(attachments);
}
}
