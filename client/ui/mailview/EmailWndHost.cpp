// The mail view's services for the cloud-disk and file-box panels. Until the
// transfer tasks are wired each one only notes the request and refuses it.
#include "client/ui/mailview/EmailWnd.h"

#include "common/Logger.h"

namespace {

void NoteUnserved(const wchar_t* operation)
{
    GetLogger(L"qvx")->Debug(L"%s: not available yet", operation);
}

std::vector<std::wstring> s_vecChosenCloudFiles;

} // namespace

bool CEmailWnd::UploadFilesToCloud(const std::vector<std::wstring>&)
{
    NoteUnserved(L"UploadFilesToCloud");
    return false;
}

std::vector<std::wstring>& CEmailWnd::ChooseFilesForCloud()
{
    NoteUnserved(L"ChooseFilesForCloud");
    s_vecChosenCloudFiles.clear();
    return s_vecChosenCloudFiles;
}

bool CEmailWnd::DownloadCloudFiles(const std::vector<std::wstring>&)
{
    NoteUnserved(L"DownloadCloudFiles");
    return false;
}

bool CEmailWnd::DownloadCloudFilesTo(const std::wstring&)
{
    NoteUnserved(L"DownloadCloudFilesTo");
    return false;
}
