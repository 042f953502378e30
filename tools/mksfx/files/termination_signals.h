// The signals that end mksfx and after which it removes what it made: an
// interrupt, a termination request, a hang-up and a quit. SIGKILL cannot be
// caught, which is why temporaries have no name where the file system allows.
#pragma once

#include <signal.h>

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the termination signals back while it lives, so that a file never
// gets a name before its removal is arranged; one that arrives meanwhile is
// delivered when it ends.
struct HeldSignals {
  sigset_t previous;
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};
