// File names of mails dragged out of the mail list as .eml copies.
#pragma once

#include <cstdint>
#include <string>

// The subject made file-name safe: the nine characters a file name cannot
// hold and control characters become "__"; an empty subject gives the mail id.
std::wstring DragSafeName(const std::wstring& subject, int32_t mailId);
// name, "(k)" for the k-th duplicate, ".eml"; cut so the whole name fits 255
// UTF-8 bytes. A name equal to the cached message's own file name is numbered
// on, so the copy never replaces the message it is made from.
std::wstring DragFileName(const std::wstring& safeName, int k, const std::wstring& cachedFileName);
