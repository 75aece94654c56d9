// The window system's own end, for the program's last step.
#pragma once

namespace DuiLib {

// Ends the window system's own threads (the listener that serves other
// processes' calls on our windows) and removes its files; windows are no
// longer published after it. The program's end calls it once the threads
// that use the windows are gone; the process's end calls it too.
void DuiEndWindowSystemThreads();

} // namespace DuiLib
