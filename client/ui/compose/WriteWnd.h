// A compose window.
#pragma once

// What a compose window was opened for.
enum ComposeMode : int
{
    kComposeNew = 0,
    kComposeReply = 1,
    kComposeReplyAll = 2,
    kComposeForward = 3,
    kComposeReopen = 4,
    kComposeFileBoxFiles = 5,
    kComposeCloudFiles = 6,
};

class CWriteWnd
{
public:
    // A ComposeMode; set by whoever opens the window.
    int mode = kComposeNew;
};
