// What the transfer lists and the attachment tiles show of a task, and the
// comparisons of the lists' size and percentage columns.
#pragma once

#include "platform/grellin/Grellin.h"

#include <memory>
#include <string>

// The state column's text of a task, read under the packet's lock.
std::wstring GetTransferStatusText(const std::shared_ptr<CGrellinPacket>& packet);

// Size texts such as "12.50KB" compared by their byte counts; 0 when either
// is null or cannot be read.
int CompareSizeTexts(const wchar_t* a, const wchar_t* b);
// Digit texts: the longer is the larger, else by code unit ("9%" < "10%").
int CompareNumberTexts(const wchar_t* a, const wchar_t* b);
