#include "client/app/DialogTexts.h"

std::wstring DialogText(unsigned id)
{
    switch (id) {
    case 10308:
        return L"Prompt";
    case 10376:
        return L"File size must be greater than 0 bytes!";
    case 10377:
        return L"There are files with the same, whether the cover?";
    case 10378:
        return L"Occupied, please modify the file name";
    default:
        return L"";
    }
}
