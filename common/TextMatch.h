// Text search with "?" and "*" patterns, shared by the cloud disk's and the
// file box's searches.
#pragma once

// Index of the first occurrence of pattern in text, "?" matching any one
// character; 0 for an empty pattern, -1 for none or a null argument.
int KmpFind(const char* text, const char* pattern);
// Whether the whole text matches pattern ("*", "?"; ASCII case ignored).
bool WildcardMatch(const char* pattern, const char* text);
