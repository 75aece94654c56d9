// Stands in for the outside file-watcher program that the cloud-disk panel
// starts on the current account's local-copy folder. It watches that one
// folder with inotify and reads its events; it does nothing else with the
// folder or its files. It ends when the named event "CorvaneExitEvent" is set,
// on SIGTERM (or SIGINT), or when the program that started it is gone.
#include "platform/win/NamedObjects.h"
#include "platform/win/Sync.h"

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // A program that crashed or was killed sets no event: its watcher would
    // run on for nothing, so a new parent (the orphan's reaper) ends it too.
    const pid_t starter = getppid();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    HANDLE exitEvent = CreateEventW(nullptr, TRUE, FALSE, L"CorvaneExitEvent");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // A folder that cannot be watched leaves the program waiting for its end
    // all the same: the panel does not look at how the start went.
    if (watch >= 0)
        inotify_add_watch(watch, argv[1],
                          IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_ONLYDIR);
    for (;;) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {signals, POLLIN, 0}};
        // The named event is a shared flag, looked at between waits.
        poll(fds, 2, 50);
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
        if (exitEvent && WaitForSingleObject(exitEvent, 0) == WAIT_OBJECT_0)
            break;
        if (getppid() != starter)
            break;
    }
    if (watch >= 0)
        close(watch);
    if (exitEvent)
        CloseHandle(exitEvent);
    return 0;
}
