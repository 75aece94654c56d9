// The pictures of a signature: copied into "<data folder>/Sign/<id>/" under
// time-stamped names when the signature is stored, and removed from there
// once its body no longer refers to them; and the name proposed for a new one.
#pragma once

#include "client/engine/SignInfo.h"

#include <list>
#include <string>

// "<data folder>/Sign/", where every signature's pictures are kept.
std::string SignImageRoot();

// "<imageFolder><id>/", imageFolder ending with "/".
std::string SignImageFolder(const std::string& imageFolder, const std::string& idText);

// Every picture file the body refers to (src="path" or src="file://...") is
// copied into the signature's folder, "%s%04d-%02d-%02d%02d-%02d-%02d-%03d%s"
// with a suffix when that name is taken, and the reference becomes the
// copy's file URL. Other sources (web addresses, missing files, files that
// are no pictures) stay as they are.
std::string CopySignImages(const std::string& imageFolder, const std::string& idText,
                           const std::string& html);

// Deletes the files oldHtml refers to that lie directly in the signature's
// folder (by canonical path) and that newHtml no longer refers to.
void DeleteSignImages(const std::string& imageFolder, const std::string& idText, const std::string& oldHtml,
                      const std::string& newHtml = std::string());

// first ("Signature 1") when no signature has that name, else stem + n for
// the first n from 2 on that none has.
std::wstring ProposeSignName(const std::list<SignInfo>& signs, const std::wstring& first,
                             const std::wstring& stem);
