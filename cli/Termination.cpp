// SIGTERM, SIGINT and SIGHUP end an import or the window in order: the first
// one is noted (and announced on a pipe for the window's event loop); a
// second one of the same or another kind ends the process at once, by the
// signal's default action, so no signal leaves it hanging. The handlers are
// installed before Firebird's client library is first used and again after
// connecting, so that the library's own shutdown handlers never take over;
// while it connects the signals are held (and its threads start with them
// held), so that one arriving then reaches our handler afterwards.
#include "cli/Commands.h"

#include "app/Modules.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

int g_notifyFd = -1;

void onTermination(int sig)
{
    std::atomic<int>& s = vaccoraTerminationSignal();
    if (s.load()) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    s.store(sig);
    if (g_notifyFd >= 0) {
        const char c = 1;
        if (write(g_notifyFd, &c, 1) < 0) {
            // the event loop learns it from the flag at its next wake-up
        }
    }
}

}  // namespace

void vaccoraCatchTerminationSignals(int notifyFd)
{
    if (notifyFd >= 0) g_notifyFd = notifyFd;
    struct sigaction sa = {};
    sa.sa_handler = onTermination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void vaccoraHoldTerminationSignals(bool hold)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    if (!hold) vaccoraCatchTerminationSignals();
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
