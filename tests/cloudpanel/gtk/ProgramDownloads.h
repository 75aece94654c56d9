// The program's download slot for the panel (the mail view's), its tasks
// queued in a given task centre. Apart from the panel's headers: the mail
// view and the cloud library each have their own AccountConfig.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CTaskProcessingCenter;

namespace cloudpanel_test {

class ProgramDownloads
{
public:
    explicit ProgramDownloads(CTaskProcessingCenter* center);
    ~ProgramDownloads();
    // What the program's slot 5 does with the panel's lines.
    static bool Download(const std::vector<std::wstring>& lines);
    // Where a single file is saved, in place of the save dialog.
    void AnswerSavePath(const std::wstring& path);

private:
    struct View;
    std::unique_ptr<View> m_view;
};

} // namespace cloudpanel_test
