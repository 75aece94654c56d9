/*
 * Packs a mail and its attachments into one package through a library loaded at run time, and
 * takes such a package apart again. PackOfdEmail or UnpackOfdEmail has to fill gOfd before
 * WriteOfdMetadata or UnpackOfdAttachments runs; without their functions these return false. The
 * two directions meet in the "AttachmentProperty" text, which carries names, edit rights and sizes
 * of the packed files. gOfd is shared and not locked here, so OfdSdkLock() is for callers to hold
 * from load to unload.
 */
#include "client/secure/OfdPackage.h"
#include "common/StringUtil.h"

#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "platform/layoutdoc/SwsdkConvert.h"
#include "platform/win/Module.h"

#include <algorithm>
#include <cwctype>

const char kOfdSdkModuleName[] = "swsdkconvert.so";

namespace {

// Holds the functions of one mode; those of the other stay null, which is what the packing and
// unpacking functions test. closePack is needed in both modes and so marks the binding as loaded.
struct OfdBinding
{
    HMODULE module = nullptr;
    PFN_SWSDK_CreatePack createPack = nullptr;
    PFN_SWSDK_SetCustomMetadata setCustomMetadata = nullptr;
    PFN_SWSDK_AppendAsAttachment appendAsAttachment = nullptr;
    PFN_SWSDK_ClosePack closePack = nullptr;
    PFN_SWSDK_LoadPack loadPack = nullptr;
    PFN_SWSDK_GetCustomMetadata getCustomMetadata = nullptr;
    PFN_SWSDK_LoadAttachments loadAttachments = nullptr;
    PFN_SWSDK_CountAttachments countAttachments = nullptr;
    PFN_SWSDK_GetAttachment getAttachment = nullptr;
    PFN_SWSDK_GetAttachmentLength getAttachmentLength = nullptr;
    PFN_SWSDK_GetAttachmentName getAttachmentName = nullptr;
    PFN_SWSDK_SaveAttachToFile saveAttachToFile = nullptr;
    PFN_SWSDK_RemoveAttachment removeAttachment = nullptr;
    PFN_SWSDK_CloseAttachments closeAttachments = nullptr;
};

OfdBinding gOfd;

// T comes from the field passed as out, so the field's declared type has to match the library's
// function; the cast checks nothing.
template <typename T> bool Resolve(HMODULE module, const char* name, T& out)
{
    out = reinterpret_cast<T>(GetProcAddress(module, name));
    return out != nullptr;
}

// Loads the library and resolves the functions of one mode. A binding that is already loaded is
// kept whatever its mode, so going from packing to unpacking needs UnloadOfdLibrary in between.
bool LoadBinding(bool packing)
{
    if (gOfd.closePack)
        return true;
    std::string exe = GetProgramPathA();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
        DebugTraceA("获取当前运行环境出错:%s\n", exe.c_str());
        return false;
    }
    // The library is taken from the program's own folder: "/opt/app/client" gives
    // "/opt/app/swsdkconvert.so".
    std::string path = exe.substr(0, slash) + "/" + kOfdSdkModuleName;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        DebugTraceA("加载dll出错:%s\n", path.c_str());
        return false;
    }
    OfdBinding b;
    b.module = module;
    bool ok = Resolve(module, "SWSDK_ClosePack", b.closePack);
    if (packing) {
        // Resolve stands left of the &&, so each name is still looked up after a miss; one miss is
        // enough to fail the load.
        ok = Resolve(module, "SWSDK_CreatePack", b.createPack) && ok;
        ok = Resolve(module, "SWSDK_SetCustomMetadata", b.setCustomMetadata) && ok;
        ok = Resolve(module, "SWSDK_AppendAsAttachment", b.appendAsAttachment) && ok;
    } else {
        ok = Resolve(module, "SWSDK_LoadPack", b.loadPack) && ok;
        ok = Resolve(module, "SWSDK_GetCustomMetadata", b.getCustomMetadata) && ok;
        ok = Resolve(module, "SWSDK_LoadAttachments", b.loadAttachments) && ok;
        ok = Resolve(module, "SWSDK_CountAttachments", b.countAttachments) && ok;
        ok = Resolve(module, "SWSDK_GetAttachment", b.getAttachment) && ok;
        ok = Resolve(module, "SWSDK_GetAttachmentLength", b.getAttachmentLength) && ok;
        ok = Resolve(module, "SWSDK_GetAttachmentName", b.getAttachmentName) && ok;
        ok = Resolve(module, "SWSDK_SaveAttachToFile", b.saveAttachToFile) && ok;
        ok = Resolve(module, "SWSDK_RemoveAttachment", b.removeAttachment) && ok;
        ok = Resolve(module, "SWSDK_CloseAttachments", b.closeAttachments) && ok;
    }
    if (!ok) {
        FreeLibrary(module);
        gOfd = OfdBinding();
        DebugTraceA(packing ? "加载dll中的函数1出错:%s\n" : "加载dll中的函数2出错:%s\n", path.c_str());
        return false;
    }
    // Copied only when complete, so gOfd does not hold a half-resolved set.
    gOfd = b;
    return true;
}

// Text after the last separator.
std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A name from a received package as a plain file name inside the target
// folder: folder parts are dropped and names that would mean the folder
// itself or its parent get a neutral name.
std::wstring SafeFileName(const std::wstring& name, int index)
{
    std::wstring n = FileNameOf(name);
    // Has to come before the test below: ".\." turns into ".." only here and is then replaced, for
    // index 3 by "attachment3".
    n.erase(std::remove(n.begin(), n.end(), L'\\'), n.end());
    if (n.empty() || n == L"." || n == L"..")
        n = L"attachment" + std::to_wstring(index);
    return n;
}

} // namespace

// The local static is built on the first call, and the language makes that first call thread-safe.
std::mutex& OfdSdkLock()
{
    static std::mutex lock;
    return lock;
}

bool PackOfdEmail()
{
    return LoadBinding(true);
}

bool UnpackOfdEmail()
{
    return LoadBinding(false);
}

// The pointers are cleared along with the module, since they would lead into unloaded code. A
// second call finds no module and frees nothing.
bool UnloadOfdLibrary()
{
    if (gOfd.module)
        FreeLibrary(gOfd.module);
    gOfd = OfdBinding();
    return true;
}

// Builds the package in a fixed order: metadata, the mail file, its attachments, and the property
// text last. Once pack is open, each way out has to close it.
bool WriteOfdMetadata(const std::wstring& emlPath, const std::wstring& packagePath, MailEnvelope mail)
{
    if (!gOfd.createPack || !gOfd.setCustomMetadata || !gOfd.appendAsAttachment)
        return false;
    SWSDK_HANDLE pack = gOfd.createPack(packagePath.c_str());
    if (!pack)
        return false;
    // Empty fields are left out; the length counts wide characters without the NUL.
    auto set = [&](const char* key, const std::wstring& value) {
        if (!value.empty())
            gOfd.setCustomMetadata(pack, key, value.c_str(), static_cast<int>(value.size()));
    };
    set("From", mail.mFrom);
    set("To", mail.mTo);
    set("CC", mail.mCc);
    set("BCC", mail.mBcc);
    set("Subject", mail.mSubject);
    set("CreateDate", mail.mCreateDate);
    if (!emlPath.empty())
        set("BodyEntity", FileNameOf(emlPath));
    // The mail file must be appended first, because UnpackOfdAttachments takes attachment 0 for
    // the body.
    if (!gOfd.appendAsAttachment(pack, emlPath.c_str())) {
        gOfd.closePack(pack);
        return false;
    }
    size_t slash = emlPath.rfind(L'/');
    // The path needs a folder before the name: "mail.eml" and "/mail.eml" are both refused.
    if (slash == std::wstring::npos || slash == 0) {
        gOfd.closePack(pack);
        return false;
    }
    // The mail file is the first entry: "/tmp/m/mail.eml" with mSize 2048 starts the text as
    // "mail.eml|edit|2048".
    std::wstring property = emlPath.substr(slash + 1) + L"|edit|" + std::to_wstring(mail.mSize);
    for (const EmailAttachItem& item : mail.mAttachmentList) {
        // An attachment whose location starts with "http" goes into neither the package nor the
        // property text.
        if (item.strLocation.compare(0, 4, L"http") == 0)
            continue;
        std::wstring file = item.strLocation;
        if (file.empty() || file.back() != L'/')
            file += L'/';
        file += item.strFileName;
        if (!gOfd.appendAsAttachment(pack, file.c_str())) {
            gOfd.closePack(pack);
            return false;
        }
        // A read-only "a.doc" of size 10 adds ":a.doc|readonly|10".
        property += L":" + item.strFileName + (item.bReadOnly ? L"|readonly|" : L"|edit|") + item.strFileSize;
    }
    gOfd.setCustomMetadata(pack, "AttachmentProperty", property.c_str(), static_cast<int>(property.size()));
    gOfd.closePack(pack);
    return true;
}

// Splits at the first two bars: "a.doc|edit|10" gives the name "a.doc", not read-only, and the
// size "10". A right other than "edit", in whatever case, means read-only. entry is changed only
// when both bars are found and the name is not empty.
bool ParseAttachmentPropertyEntry(const std::wstring& text, EmailAttachItem& entry)
{
    size_t first = text.find(L'|');
    if (first == std::wstring::npos || first == 0)
        return false;
    size_t second = text.find(L'|', first + 1);
    if (second == std::wstring::npos)
        return false;
    entry.strFileName = text.substr(0, first);
    entry.bReadOnly = !EqualsNoCase(text.substr(first + 1, second - first - 1), L"edit");
    entry.strFileSize = text.substr(second + 1);
    return true;
}

// Reads the entries between colons and appends them to attachments, which is not cleared first.
// The piece after the last colon, or the whole text when there is none, is parsed after the loop,
// so an empty text fails. Entries read before a bad one stay in the list although the result is
// false.
bool ParseAttachmentProperty(const std::wstring& text, EmailAttachList& attachments)
{
    size_t start = 0;
    size_t pos = text.find(L':');
    while (pos != std::wstring::npos && pos > 0) {
        EmailAttachItem entry;
        if (!ParseAttachmentPropertyEntry(text.substr(start, pos - start), entry))
            return false;
        attachments.push_back(entry);
        start = pos + 1;
        pos = text.find(L':', start);
    }
    EmailAttachItem last;
    if (!ParseAttachmentPropertyEntry(text.substr(start), last))
        return false;
    attachments.push_back(last);
    return true;
}

// Compares exactly, case included, and gives the first match or end().
EmailAttachList::iterator FindAttachItemByName(const std::wstring& name, EmailAttachList& attachments)
{
    return std::find_if(attachments.begin(), attachments.end(),
                        [&](const EmailAttachItem& e) { return e.strFileName == name; });
}

bool UnpackOfdAttachments(const std::wstring& packagePath, const std::wstring& bodyPath,
                          EmailAttachList& attachments)
{
    if (!gOfd.loadPack || !gOfd.loadAttachments)
        return false;
    SWSDK_HANDLE pack = gOfd.loadPack(packagePath.c_str());
    if (!pack) {
        DebugTraceW(L"反版式转换取读seml文件失败:%s!\n", packagePath.c_str());
        return false;
    }
    SWSDK_HANDLE set = gOfd.loadAttachments(pack);
    if (!set) {
        DebugTraceA("反版式转换取所有附件句柄失败!\n");
        gOfd.closePack(pack);
        return false;
    }
    // Closes the attachment set before the package it came from, and returns false so that a
    // caller can leave with one statement.
    auto fail = [&]() {
        gOfd.closeAttachments(set);
        gOfd.closePack(pack);
        return false;
    };
    // Joined to file names below without a separator, so it has to end in one.
    const std::wstring folder = GetFileDirW(bodyPath);

    int length = 0;
    // The first call, with no buffer, asks for the length; the second fetches the text. A failure
    // here is only traced, as entries can still be made from the attachments themselves.
    if (!gOfd.getCustomMetadata(pack, "AttachmentProperty", nullptr, &length) || length <= 0) {
        DebugTraceA("反版式转换取AttachmentProperty长度失败!\n");
    } else {
        std::wstring property(static_cast<size_t>(length), L'\0');
        if (!gOfd.getCustomMetadata(pack, "AttachmentProperty", property.data(), &length)) {
            DebugTraceA("反版式转换取AttachmentProperty失败!\n");
        } else {
            property.resize(static_cast<size_t>(length));
            if (!ParseAttachmentProperty(property, attachments))
                DebugTraceW(L"反版式转换分析AttachmentProperty失败:%s\n", property.c_str());
        }
    }

    const int count = gOfd.countAttachments(set);
    for (int i = 0; i < count; ++i) {
        SWSDK_HANDLE att = gOfd.getAttachment(set, i);
        if (!att) {
            DebugTraceA("反版式转换取单个附件句柄失败, index:%d!\n", i);
            return fail();
        }
        const int64_t size = gOfd.getAttachmentLength(att);
        int nameLength = 0;
        if (!gOfd.getAttachmentName(att, nullptr, &nameLength) || nameLength <= 0) {
            DebugTraceA("反版式转换取附件大小失败!\n");
            return fail();
        }
        // One character more than the reported length leaves room for a NUL; got passes that room
        // in and is read back as the length.
        std::wstring name(static_cast<size_t>(nameLength) + 1, L'\0');
        int got = nameLength + 1;
        if (!gOfd.getAttachmentName(att, name.data(), &got)) {
            DebugTraceA("反版式转换取附件文件名失败!\n");
            return fail();
        }
        // Keeps the length between 0 and nameLength: with nameLength 5, a got of 6 is cut to 5 and
        // a negative one gives an empty name.
        name.resize(static_cast<size_t>(std::max(0, std::min(got, nameLength))));
        // Attachment 0 is the mail file and goes to bodyPath whatever its name. The loop adds no
        // entry for it, but one read from the property text stays in attachments.
        if (i == 0) {
            gOfd.saveAttachToFile(att, bodyPath.c_str());
            continue;
        }
        std::wstring saveName = SafeFileName(name, i);
        auto it = FindAttachItemByName(saveName, attachments);
        // A name that is not listed is tried again without its last extension: "a.doc.ofd" matches
        // a listed "a.doc" and is saved under that name. The tests on the shortened name stop
        // "...x" from becoming "..".
        if (it == attachments.end()) {
            size_t dot = saveName.rfind(L'.');
            if (dot != std::wstring::npos && dot > 0 && saveName.substr(0, dot) != L"." &&
                saveName.substr(0, dot) != L"..") {
                std::wstring shortName = saveName.substr(0, dot);
                auto shorter = FindAttachItemByName(shortName, attachments);
                if (shorter != attachments.end()) {
                    it = shorter;
                    saveName = shortName;
                }
            }
        }
        // A listed entry keeps its name, right and size from the property text and gains only the
        // folder; an unlisted one is built from the name and the length the library reports.
        if (it != attachments.end()) {
            it->strLocation = folder;
        } else {
            EmailAttachItem added;
            added.strFileName = saveName;
            added.strFileSize = std::to_wstring(size);
            added.strLocation = folder;
            attachments.push_back(added);
        }
        gOfd.saveAttachToFile(att, (folder + saveName).c_str());
    }
    gOfd.closeAttachments(set);
    gOfd.closePack(pack);
    return true;
}
