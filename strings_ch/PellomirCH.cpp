/*
 * Holds fixed values only; assigning the class copies nothing and returns the target.
 */
#include "strings_ch/PellomirCH.h"

int nPellomirCHDll = 0;

int fnPellomirCHDll()
{
    return 42;
}

CPellomirCHDll::CPellomirCHDll() = default;

CPellomirCHDll& CPellomirCHDll::operator=(const CPellomirCHDll&)
{
    return *this;
}
