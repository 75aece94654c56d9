// Answers of the organisation directory as they come off the wire: the
// sign-in, the branch levels (top and below) and the persons of a branch,
// read by the contacts library's readers. A branch read at the top level is
// of type 1, and every record is of the directory.
#include "contacts/data/TmRequestInterface.h"
#include "common/StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ZennortContactDll;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The request layer reads the answer as UTF-8 up to the first NUL.
    const std::string answer = WideToUtf8(Utf8ToWide(bytes.substr(0, bytes.find('\0'))));
    const std::wstring domain = L"example.org";
    ReadLoginAnswer(answer);
    for (bool topLevel : {true, false}) {
        BranchList branches;
        ReadBranchesAnswer(answer, "1001", topLevel, domain, branches);
        for (const BranchData& b : branches) {
            if (b.Kind != 2 || (topLevel && std::atol(b.PersonUid) != 1)) {
                fprintf(stderr, "branch of kind %d, type \"%s\" read at %s level from:\n%s\n", b.Kind,
                        b.PersonUid, topLevel ? "the top" : "a lower", answer.c_str());
                abort();
            }
        }
    }
    ContactList persons;
    ReadContactsAnswer(answer, "1001", domain, persons);
    for (const ContactData& c : persons) {
        if (c.Kind != 2) {
            fprintf(stderr, "person of kind %d from:\n%s\n", c.Kind, answer.c_str());
            abort();
        }
    }
    return 0;
}
