/*
 * Finds a text by its id in two steps: the installed source is asked first, and the built-in
 * English table answers when there is no source or it returns an empty string. The source is an
 * atomic pointer, so it can be exchanged while another thread asks for a text.
 */
#include "client/app/DialogTexts.h"

#include <atomic>

namespace {

std::atomic<UITextSource> g_source{nullptr};

const wchar_t* EnglishText(unsigned id)
{
    switch (id) {
    case 10091:
        return L"According to the main window";
    case 10093:
        return L"Minimize Zennort mail";
    case 10094:
        return L"Charge new mail";
    case 10095:
        return L"Write new email";
    case 10096:
        return L"Exit";
    case 10308:
        return L"Prompt";
    case 10319:
        return L"Found new version Zennort v";
    case 10320:
        return L"Upgrade now?";
    case 10388:
        return L"The updater cannot be started. Zennort keeps running.";
    case 10376:
        return L"File size must be greater than 0 bytes!";
    case 10377:
        return L"There are files with the same, whether the cover?";
    case 10378:
        return L"Occupied, please modify the file name";
    // An id outside the table gives an empty text, not an error.
    default:
        return L"";
    }
}

} // namespace

void SetUITextSource(UITextSource source)
{
    g_source.store(source);
}

std::wstring DialogText(unsigned id)
{
    // Loaded once into a local, so a source set to null after the test cannot turn the call into
    // one through a null pointer.
    if (UITextSource source = g_source.load()) {
        std::wstring text = source(id);
        if (!text.empty())
            return text;
    }
    return EnglishText(id);
}
