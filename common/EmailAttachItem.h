// One attachment entry of a mail record. The mail database keeps the list as
// one text column (see AttachmentList.h).
#pragma once

#include <string>

struct EmailAttachItem
{
    // The attachment's file name, without folder.
    std::wstring strFileName;
    // The size in bytes as decimal text (may be empty); empty for a link.
    std::wstring strFileSize;
    // The folder that holds the file, or the web link (beginning with "http")
    // of a large attachment kept on the cloud disk.
    std::wstring strLocation;
    bool bReadOnly = false;
};
