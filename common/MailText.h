// Text helpers of the mail engine and the update check: SQL quoting,
// percent-decoding, recipient addresses and version texts.
#pragma once

#include <string>
#include <vector>

// The text with every "'" doubled, for a quoted SQL literal.
std::string EscapeSqlQuotes(const std::string& text);
// Replaces every "%" followed by two hex digits by that byte, in place; any
// other "%" stays as it is.
void UrlDecode(std::string& text);
// The address between "<" and ">" (or the whole text), without blanks, ";"
// and "," at either end.
std::string ExtractMailAddress(const std::string& text);
// Appends every distinct bare address of a ";"/","-separated list.
bool CollectUniqueAddresses(const std::string& recipients, std::vector<std::string>& addresses);

// Reads "%d.%d.%d.%d"; false when a number is missing (or reads as -1).
bool ParseVersion(const std::string& text, int& a, int& b, int& c, int& d);
// Most significant number first: 1 when the first version is newer, -1 when
// older, 0 when equal.
int CompareVersions(const int first[4], const int second[4]);
