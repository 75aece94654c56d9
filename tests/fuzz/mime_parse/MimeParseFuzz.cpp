// Raw message bytes through the structure limits, the mail library's parser
// and the text and attachment extraction into a scratch cache folder.
#include "client/message/EmailMessage.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <vmime/exception.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::wstring volume = [] {
        const auto path =
            std::filesystem::temp_directory_path() / ("mime-fuzz-" + std::to_string(getpid())) / "";
        std::filesystem::create_directories(path);
        g_strVolumeLetter = path.string();
        g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
        return g_wstrVolumeLetter;
    }();
    (void)volume;
    CEmailMessage message;
    try {
        // One mail folder, re-used by every input.
        message.ParseRawMessage(L"", L"202001", std::string(reinterpret_cast<const char*>(data), size), true,
                                L"fuzz", true, L"m");
        std::string body = message.m_html;
        MailEnvelope envelope;
        ParseLargeAttachHtml(envelope, body);
    } catch (vmime::exception&) {
        // The library's own parse errors reach callers by design.
    }
    return 0;
}
