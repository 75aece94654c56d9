// Opens its one argument as the cloud-disk panel opens a file of My share,
// and ends: run from a copy beside a "Quillstead/" folder, it starts that reader.
#include "cloud/service/UlverinFileOps.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    OpenDocumentFile(argv[1], 17);
    return 0;
}
