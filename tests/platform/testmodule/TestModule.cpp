// A library for the dynamic-loading tests.
extern "C" int TestModuleAnswer(int x)
{
    return x * 2 + 1;
}
