// What the reader takes from outside: its command line, the file's type by
// extension, and a text file's bytes.
#pragma once

#include <string>

namespace reader {

// Everything after the program name: the program part ends at its closing
// quote when it starts with one, else at the first blank; blanks, tabs, line
// feeds and carriage returns after it are skipped, and one pair of quotes
// around the rest is removed. Empty (or a lone quote) means no file.
std::wstring ParseCommandLine(const std::wstring& commandLine);
// The command line of a started program: the quoted program, then the
// arguments joined by blanks (the callers give the path as one argument).
std::wstring JoinCommandLine(int argc, char** argv);

enum FileType
{
    kUnsupported = 0,
    kOffice = 1,
    kText = 2,
    kPicture = 3,
};

// Lists of ".ext|" entries.
struct Extensions
{
    // OpenDocument files are office documents as well: the converter reads them.
    std::wstring office = L".doc|.xls|.ppt|.docx|.xlsx|.pptx|.vsd|.odt|.ods|.odp|.odg|";
    std::wstring text = L".txt|.xml|.ini|.htm|.html|";
    std::wstring picture = L".jpg|.jpeg|.bmp|.png|.gif|.ico|";

    // Appends the "Suffix" values of the settings file's three sections.
    void AddFromSettings(const std::wstring& iniPath);
};

FileType DetectFileType(const std::wstring& path, const Extensions& extensions);
// The text after the last "/"; empty when there is none.
std::wstring FileNameOf(const std::wstring& path);
// A presentation by its ending ("pptx", "ppt", "dps", any case).
bool IsPresentation(const std::wstring& path);

enum TextResult
{
    kTextOk,
    kTextCannotOpen,
    kTextTooLarge,
    kTextNoMemory,
    kTextReadError,
};

// Reads the whole file (opened for reading only) as UTF-8 text up to its
// first zero byte; invalid sequences become U+FFFD.
TextResult ReadTextFile(const std::wstring& path, std::wstring& text);
// The limit of a text file (4 GiB); tests lower it.
void SetTextSizeLimit(unsigned long long bytes);

} // namespace reader
