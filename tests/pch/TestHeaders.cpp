// The host of the precompiled test headers; it is never linked into a test.
int main() { return 0; }
