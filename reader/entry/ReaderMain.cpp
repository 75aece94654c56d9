// Entry of the read-only attachment reader.
#include <cstdio>

int main(int argc, char** /*argv*/)
{
    if (argc < 2) {
        std::fputs("usage: Feldspire_Hollisk_Reader <file>\n", stderr);
        return 1;
    }
    return 0;
}
