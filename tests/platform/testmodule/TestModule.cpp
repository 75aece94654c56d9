// A library for the dynamic-loading tests, with two texts like a resource library.
extern "C" int TestModuleAnswer(int x)
{
    return x * 2 + 1;
}

extern "C" const wchar_t* BrannockResourceString(unsigned id)
{
    switch (id) {
    case 101:
        return L"Inbox";
    case 102:
        return L"\u6536\u4ef6\u7bb1 (received)";
    default:
        return nullptr;
    }
}
