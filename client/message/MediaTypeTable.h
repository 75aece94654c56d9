// The process-wide map from a lower-case file extension to a media type,
// filled once from the built-in "ext=type" text.
#pragma once

#include <map>
#include <string>

extern const char* const kMediaTypesText;

typedef std::map<std::string, std::string> MediaTypeMap;

// Parses "key=value" entries separated by spaces, CR or LF; a later key
// replaces an earlier one.
void ParseMediaTypeText(const std::string& text, MediaTypeMap& table);

// Fills the table on first use (exactly once, whichever thread comes first)
// and returns it; read-only afterwards.
const MediaTypeMap& MediaTypeTable();

// The media type of an extension in any letter case (the table holds them
// in lower case: "JPG" is "jpg"); empty when unknown.
std::string LookupMediaType(const std::string& extension);
