/*
 * Sends debug text to standard error through one shared helper; the wide variant converts to UTF-8
 * first, and null strings are ignored.
 */
#include "platform/win/Debug.h"
#include "platform/win/KernelObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void Write(const std::string& text)
{
    if (!getenv("BRANNOCK_DEBUG") || text.empty())
        return;
    // One write per call so that lines of several threads do not interleave.
    size_t done = 0;
    // write may take only part of the text; an error drops the rest.
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

} // namespace

void OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (lpOutputString)
        Write(winport::ToUtf8(lpOutputString));
}

void OutputDebugStringA(LPCSTR lpOutputString)
{
    if (lpOutputString)
        Write(lpOutputString);
}
