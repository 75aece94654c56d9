// Opens its one argument as a mail's read-only attachment tile opens it, and
// ends: run from a copy beside a "Quillstead/" folder, it starts that reader.
#include "client/ui/compose/AttachmentOpen.h"

int main(int argc, char** argv)
{
    return argc == 2 && OpenWithReader(argv[1]) ? 0 : 1;
}
