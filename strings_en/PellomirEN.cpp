/*
 * Defines exports without behaviour: a zero, a constant 42 and an assignment that copies nothing.
 */
#include "strings_en/PellomirEN.h"

int nPellomirENDll = 0;

int fnPellomirENDll()
{
    return 42;
}

CPellomirENDll::CPellomirENDll() = default;

CPellomirENDll& CPellomirENDll::operator=(const CPellomirENDll&)
{
    return *this;
}
