// A handler that does its own part on a fatal signal and then hands the
// signal on: to the handler installed before it (a sanitizer's report), or
// to the default action, which ends the process as the signal would have.
#pragma once

#include <signal.h>

namespace th {

inline void PassSignalOn(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace th
