// The attachment-list text of a stored mail (column mAttachmentList):
// entries joined by ";", each "<position from 1>|<name>|<link or size>",
// UTF-8. The secure-mail viewer reads the same text.
#pragma once

#include <string>
#include <vector>

#include "common/EmailAttachItem.h"

// One entry's text. A ";" or "|" inside a text would end its entry early and
// cost every later entry, so it is written as "_".
std::string FormatAttachmentEntry(int position, const EmailAttachItem& item);
// Reads the piece at index (from 0); false for a malformed piece or one out of
// position. An entry that is not a link lies in the cache folder cachePath.
bool ParseAttachmentEntry(const std::string& piece, size_t index, const std::wstring& cachePath,
                          EmailAttachItem& item);

// Appends the text of a list (any sequence of EmailAttachItem) to out.
template <class List> void FormatAttachmentList(const List& items, std::string& out)
{
    int position = 0;
    for (const EmailAttachItem& item : items) {
        if (position > 0)
            out += ';';
        out += FormatAttachmentEntry(++position, item);
    }
}

// Fills items from the column text already split at ";" (empty pieces kept).
template <class List>
void ParseAttachmentList(List& items, const std::vector<std::string>& pieces, const std::wstring& cachePath)
{
    items.clear();
    for (size_t i = 0; i < pieces.size(); ++i) {
        EmailAttachItem item;
        if (ParseAttachmentEntry(pieces[i], i, cachePath, item))
            items.push_back(item);
    }
}
