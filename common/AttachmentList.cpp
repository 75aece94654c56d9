/*
 * Turns one attachment into its text entry and back. The third field holds either a link or a
 * size, and a leading "http" tells the reader which.
 */
#include "common/AttachmentList.h"

#include <cstdlib>

#include "common/StringConversion.h"
#include "common/StringUtil.h"

namespace {

bool IsLink(const std::wstring& text)
{
    return text.compare(0, 4, L"http") == 0;
}

std::string FieldText(const std::wstring& text)
{
    std::string utf8 = WideToUtf8(text);
    // Both separators are ASCII, so this never cuts into a multi-byte UTF-8 character.
    for (auto& c : utf8)
        if (c == ';' || c == '|')
            c = '_';
    return utf8;
}

} // namespace

std::string FormatAttachmentEntry(int position, const EmailAttachItem& item)
{
    return std::to_string(position) + "|" + FieldText(item.strFileName) + "|" +
           FieldText(IsLink(item.strLocation) ? item.strLocation : item.strFileSize);
}

bool ParseAttachmentEntry(const std::string& piece, size_t index, const std::wstring& cachePath,
                          EmailAttachItem& item)
{
    std::vector<std::string> fields = SplitString(piece, "|");
    // The piece at index 2 must start with "3|"; text that is no number reads as 0 and matches no
    // index.
    if (fields.size() < 3 || std::strtol(fields[0].c_str(), nullptr, 10) != static_cast<long>(index + 1))
        return false;
    item = EmailAttachItem();
    item.strFileName = Utf8ToWide(fields[1]);
    item.strFileSize = Utf8ToWide(fields[2]);
    if (IsLink(item.strFileSize)) {
        item.strLocation = item.strFileSize;
        item.strFileSize.clear();
    } else
        item.strLocation = cachePath;
    return true;
}
