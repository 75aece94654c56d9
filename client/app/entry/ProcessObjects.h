// The objects that live from before the entry to after it, built in a fixed
// order in one place (statics of different libraries have none).
#pragma once

class CUpdateCheckThread;

// Stopped and waited for before anything below it goes.
CUpdateCheckThread& UpdateCheckThreadObject();
// The program's end once its frame is gone: the objects above end here,
// before the entry returns, rather than among the static objects.
void EndProcessObjects();
