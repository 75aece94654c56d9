// Entry of the mail client. The start-up sequence grows here as the
// application core lands.
#include <cstdio>

int main()
{
    std::puts("BrannockClient: the main window is not built yet.");
    return 0;
}
