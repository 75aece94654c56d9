// The compose and detail windows the mail view opens, for itself and for the
// other panels. Until those windows exist each one only notes the request.
#include "client/ui/mailview/EmailWnd.h"

#include "common/Logger.h"

namespace {

void NoteUnopened(const wchar_t* operation)
{
    GetLogger(L"qvx")->Debug(L"%s: not available yet", operation);
}

} // namespace

void CEmailWnd::WriteMailWithCloudFiles(const std::vector<std::wstring>&, CWriteWnd**)
{
    NoteUnopened(L"WriteMailWithCloudFiles");
}

void CEmailWnd::WriteMailWithShareLinks(const std::vector<std::wstring>&)
{
    NoteUnopened(L"WriteMailWithShareLinks");
}

void CEmailWnd::OpenEmlFile(const std::wstring&)
{
    NoteUnopened(L"OpenEmlFile");
}

bool CEmailWnd::OpenMailDetail(int32_t)
{
    NoteUnopened(L"OpenMailDetail");
    return false;
}

void CEmailWnd::OnClickBtnMailWrite(const std::vector<std::wstring>&, CEmailWnd*, CWriteWnd**)
{
    NoteUnopened(L"OnClickBtnMailWrite");
}
