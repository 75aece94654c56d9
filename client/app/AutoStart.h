// Start with the session: the program's value under the current user's Run
// and RunOnce keys (the Run value also becomes an autostart entry).
#pragma once

// Writes (enable) or deletes the value "BrannockClient" = the program's full
// path under both keys; true only when both keys could be opened.
bool SetAutoStart(bool enable);
