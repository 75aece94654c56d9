// The update server's answer as it comes off the wire (the request layer
// reads it as UTF-8 up to the first NUL) against a few local versions: a
// version is offered only when it is newer, and only as its four numbers.
#include "client/app/UpdateCheck.h"
#include "common/MailText.h"
#include "common/StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring answer = Utf8ToWide(bytes.substr(0, bytes.find('\0')));
    for (const char* localVersion : {"1.0.0.0", "3.2.10.5", "2147483647.0.0.0"}) {
        std::wstring version;
        if (!NewerVersionOffered(answer, localVersion, version))
            continue;
        const std::string text = WideToUtf8(version);
        int local[4], offered[4];
        char rest = 0;
        const bool numbers = text.find_first_not_of("-0123456789.") == std::string::npos &&
                             std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &offered[0], &offered[1], &offered[2],
                                         &offered[3], &rest) == 4;
        ParseVersion(localVersion, local[0], local[1], local[2], local[3]);
        if (!numbers || CompareVersions(local, offered) >= 0) {
            fprintf(stderr, "offered \"%s\" over %s for the answer:\n%s\n", text.c_str(), localVersion,
                    bytes.c_str());
            abort();
        }
    }
    return 0;
}
