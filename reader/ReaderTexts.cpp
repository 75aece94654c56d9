/*
 * Chooses the language from the suite's XML flag and serves texts from the matching resource
 * library. A ReaderTexts holds one library at most and frees it on reload and destruction.
 */
#include "reader/ReaderTexts.h"

#include "platform/win/Module.h"

#include <tinyxml.h>

namespace reader {

int ReadSuiteLanguage(const std::string& autoLoginPath)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(autoLoginPath))
        return 1;
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* flag = root ? root->FirstChildElement("iLanguage") : nullptr;
    const char* text = flag ? flag->GetText() : nullptr;
    return text && std::string(text) == "0" ? 0 : 1;
}

ReaderTexts::~ReaderTexts()
{
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
}

bool ReaderTexts::Load(int language)
{
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    m_hLibrary = LoadLibraryW(language == 0 ? L"PellomirCH.dll" : L"PellomirEN.dll");
    return m_hLibrary != nullptr;
}

std::wstring ReaderTexts::operator[](int id) const
{
    // LoadStringW cuts longer texts to 259 characters plus the closing zero; the zeroed buffer
    // reads as empty when nothing is written.
    wchar_t buffer[260] = {};
    if (m_hLibrary)
        LoadStringW(m_hLibrary, static_cast<UINT>(id), buffer, 260);
    return buffer;
}

} // namespace reader
