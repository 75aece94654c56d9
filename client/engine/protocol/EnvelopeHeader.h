// The record's texts of a fetched header block (the envelope fields only).
// The mail library's header parse is most of a receive's own time, so the
// common forms are read directly; what the direct read does not know is
// left to the library, which gives the same texts for what both read.
#pragma once

#include "client/message/EmailHeaderReader.h"

#include <string>

// The header fields the record is filled from, the charset of raw 8-bit
// words (Content-Type) included, as FETCH names them.
extern const std::vector<std::string> kEnvelopeFields;

// False where the header has a form the direct read does not handle.
bool ReadEnvelopeTextsDirect(const std::string& header, EnvelopeTexts& texts);
// Through the mail library; throws its errors.
void ReadEnvelopeTextsByLibrary(const std::string& header, EnvelopeTexts& texts);
// The direct read, else the library's: its parse throws, false after an
// error reading the parsed fields.
bool ReadEnvelopeTexts(const std::string& header, EnvelopeTexts& texts);
