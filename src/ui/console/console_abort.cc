// The console's abort poll: an interrupt (Ctrl-C) during a run asks whether to
// abort, as a click on the dialog does on Windows. Outside a run an interrupt
// ends the program as usual.
#include <csignal>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/console_input.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "ui/console/console_front_end.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

}  // namespace

void console_catch_interrupts(bool during_run) {
  interrupted = 0;
  signal(SIGINT, during_run ? note_interrupt : SIG_DFL);
}

// An interrupt is a request to stop: with no one left to answer the question
// (end of input), the run is aborted.
bool poll_for_abort(RunContext& ctx) {
  if (!interrupted) return false;
  interrupted = 0;
  fprintf(stderr, "%s: %s\n", PROGRAM_TITLE, message_text(ctx.messages, MSG_ABORT_QUESTION));
  for (;;) {
    fputs("[y]es/[n]o? ", stderr);
    fflush(stderr);
    char line[64];
    bool too_long;
    if (!read_answer(line, sizeof line, too_long)) return true;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 'y' || *p == 'Y') return true;
    if (*p == 'n' || *p == 'N') return false;
  }
}
