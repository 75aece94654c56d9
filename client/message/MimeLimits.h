// Bounds on the structure of a received message before the mail library
// parses it: the library's recursive parser crashes on thousands of nested
// multiparts and grows without bound on huge part counts.
#pragma once

#include <string>

struct MimeLimits
{
    int maxDepth = 100;              // nested multipart levels; a deeper one is kept as opaque data
    int maxParts = 10000;            // body parts in the whole message; the rest is left out
    size_t maxHeaderBytes = 1 << 20; // of one header block; later fields are left out
    // Also mend header fields the library throws on (read as plain text, or
    // left out); costs a header parse per part, so only after a failure.
    bool mendFields = false;
};

// When raw exceeds a limit (or has a field to mend), fills limited with the
// text to parse instead and returns true; raw itself is what is stored. Runs
// in one pass over the lines, its time linear in the size times the depth
// limit.
bool LimitMimeStructure(const std::string& raw, std::string& limited,
                        const MimeLimits& limits = MimeLimits());
