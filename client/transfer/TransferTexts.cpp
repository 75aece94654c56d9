#include "client/transfer/TransferTexts.h"

#include "platform/win/Module.h"

#include <atomic>
#include <mutex>

const std::string g_strUploadTask = "文件上传";
const std::string g_strDownloadTask = "文件下载";
const std::string g_strUploadComplete = "上传完成";
const std::string g_strDownloadComplete = "下载完成";

namespace {

std::mutex g_textLock;
TransferTextTable g_texts;
HMODULE g_hTextLibrary = nullptr;
std::atomic<int> g_nLanguage{0};

std::string LoadText(HMODULE library, unsigned id)
{
    char buffer[260] = {};
    const int n = LoadStringA(library, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, n) : std::string();
}

} // namespace

int TaskTypeFromWord(const std::string& word, int fallback)
{
    if (word == g_strUploadTask)
        return 1;
    if (word == g_strDownloadTask)
        return 2;
    if (word == g_strUploadComplete || word == g_strDownloadComplete)
        return 3;
    return fallback;
}

const TransferTextTable& GetTransferTexts()
{
    return g_texts;
}

void SetTransferLanguage(int language)
{
    g_nLanguage = language;
}

int GetTransferLanguage()
{
    return g_nLanguage;
}

void LoadTransferTexts()
{
    std::lock_guard<std::mutex> hold(g_textLock);
    if (g_hTextLibrary) {
        FreeLibrary(g_hTextLibrary);
        g_hTextLibrary = nullptr;
    }
    const int language = g_nLanguage;
    if (language != 0 && language != 1)
        return;
    g_hTextLibrary = LoadLibraryW(language == 0 ? L"PellomirCH.dll" : L"PellomirEN.dll");
    if (!g_hTextLibrary)
        return;
    g_texts.strUploadComplete = LoadText(g_hTextLibrary, 8130);
    g_texts.strDownloadComplete = LoadText(g_hTextLibrary, 8131);
}

void FreeTransferTexts()
{
    std::lock_guard<std::mutex> hold(g_textLock);
    if (g_hTextLibrary)
        FreeLibrary(g_hTextLibrary);
    g_hTextLibrary = nullptr;
}

const char* GetPacketStatusName(int status)
{
    static const char* const names[] = {
        "PACKET_STATUS_INVALID",    "PACKET_STATUS_WAITING",    "PACKET_STATUS_RUNNING",
        "PACKET_STATUS_WAIT_PAUSE", "PACKET_STATUS_WAIT_ABORT", "PACKET_STATUS_PAUSED",
        "PACKET_STATUS_ABORTED",    "PACKET_STATUS_SUCCESS",    "PACKET_STATUS_FAILED",
    };
    if (status < 0 || status > 8)
        return "PACKET_STATUS_INVALID_NONE";
    return names[status];
}
