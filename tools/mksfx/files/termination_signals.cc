/*
 * Blocks the termination signals for a scope, then restores the exact earlier mask.
 */
#include "files/termination_signals.h"

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : TERMINATION_SIGNALS) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &previous);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
