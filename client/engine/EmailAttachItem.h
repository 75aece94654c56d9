// One attachment entry of a mail record.
#pragma once

#include <string>
#include <vector>

struct EmailAttachItem
{
    std::wstring strName;     // file name, without folder
    std::wstring strSize;     // size in bytes as decimal text; may be empty
    std::wstring strLocation; // folder of the local file, or the web link ("http...") of a large
                              // attachment kept on the cloud disk
    bool bReadOnly = false;   // to be opened read-only (secure mail)
};

typedef std::vector<EmailAttachItem> EmailAttachList;
