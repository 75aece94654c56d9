// The objects that live from before the entry to after it, built in a fixed
// order in one place (statics of different libraries have none).
#pragma once

class CUpdateCheckThread;

// Stopped and waited for before anything below it goes.
CUpdateCheckThread& UpdateCheckThreadObject();
