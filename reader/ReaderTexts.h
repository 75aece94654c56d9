// The reader's texts in the language the suite runs in: the mail client keeps
// its language flag (0 Chinese, 1 English) in AutoLogin.xml of its data
// folder, and the texts come from the resource library of that language.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

namespace reader {

enum ReaderTextId
{
    kTextNoFile = 38001,
    kTextUnsupported = 38002,
    kTextHookFailed = 38003,
    kTextNoOfficeProgram = 38004,
    kTextDamaged = 38005,
    kTextOpenFailed = 38006,
    kTextFileTooLarge = 38007,
    kTextOutOfMemory = 38008,
    kTextReadFailed = 38009,
    kTextPictureFailed = 38010,
    kTextClipboardWarning = 38011,
};

// The flag of the AutoLogin.xml at path; English (1) when the file or its
// iLanguage element is missing or holds anything but 0 or 1.
int ReadSuiteLanguage(const std::string& autoLoginPath);

class ReaderTexts
{
public:
    ReaderTexts() = default;
    ReaderTexts(const ReaderTexts&) = delete;
    ReaderTexts& operator=(const ReaderTexts&) = delete;
    ~ReaderTexts();
    // Loads the library of the language beside the program; false without one.
    bool Load(int language);
    // The text of an id; empty when no library is loaded.
    std::wstring operator[](int id) const;

private:
    HMODULE m_hLibrary = nullptr;
};

} // namespace reader
