// What the recording mail view and task centre of HostSeam.cpp were asked,
// and what they answer.
#pragma once

#include "client/ui/compose/WriteWnd.h"
#include "client/ui/mailview/EmailWnd.h"

#include <memory>
#include <string>
#include <vector>

struct HostSeam
{
    // One line per call: the operation and its arguments.
    std::vector<std::wstring> calls;
    CEmailWnd* writeView = nullptr;
    int* transferLanguage = nullptr;

    bool uploadResult = false;
    bool downloadResult = false;
    bool downloadToResult = false;
    bool openMailResult = false;
    // Whether OnClickBtnMailWrite opens writeWnd.
    bool openWriteWnd = false;
    std::shared_ptr<CWriteWnd> writeWnd = std::make_shared<CWriteWnd>();
    std::vector<std::wstring> chosenFiles;
};

// Reset by each test.
extern HostSeam g_host;
