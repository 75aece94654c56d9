// The details area beside the panel's list: the large picture and the two
// lines of one row for the view kind, and the large picture of a location.
#pragma once

#include "cloud/service/CloudRecords.h"

#include <string>

class CCustomListUI;

// row: a row of list (its user data a local path in kind 8, an access path
// otherwise). A node the cache does not hold, or a kind without details,
// leaves status empty.
void GetItemDetails(const CCustomListUI& list, int row, int kind, CItemStatus& status);
// Empty for a kind without a picture.
std::wstring GetKindPicture(int kind);
