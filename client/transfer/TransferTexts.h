// Fixed words and texts shared by the transfer code: the task-kind words
// stored in the task table, the status names of trace lines and the texts
// loaded from the resource library of the window's language.
#pragma once

#include <string>

// Task-kind words, the same in every language; stored in the TaskType column.
extern const std::string g_strUploadTask;       // "文件上传"
extern const std::string g_strDownloadTask;     // "文件下载"
extern const std::string g_strUploadComplete;   // "上传完成"
extern const std::string g_strDownloadComplete; // "下载完成"

// The task type a stored kind word stands for (1 upload, 2 download,
// 3 finished), or fallback for any other word.
int TaskTypeFromWord(const std::string& word, int fallback);

// The completed list's kind texts (8130, 8131), empty until loaded.
struct TransferTextTable
{
    std::string strUploadComplete;
    std::string strDownloadComplete;
};
const TransferTextTable& GetTransferTexts();

// The language the transfer texts load in (0 Chinese, 1 English).
void SetTransferLanguage(int language);
int GetTransferLanguage();

// Reloads the texts from the resource library of the current language; a
// language without a library keeps the texts.
void LoadTransferTexts();
void FreeTransferTexts();

const char* GetPacketStatusName(int status);

// The window texts of the transfer list and its message box (8101-8206 and
// 1201-1204), loaded with the transfer texts; empty until then.
std::wstring GetTransferText(int id);
