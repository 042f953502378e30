// The console's abort poll: an interrupt (Ctrl-C) during a run asks whether to
// abort, as a click on the dialog does on Windows. Outside a run an interrupt
// ends the program as usual.
#include <csignal>

#include "platform/platform.h"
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
  int answer = message_box(ctx.ui.main_window, message_text(ctx.messages, MSG_ABORT_QUESTION), PROGRAM_TITLE,
                           BOX_YES_NO | BOX_ICON_QUESTION | BOX_DEFAULT_BUTTON2);
  return answer == ANSWER_YES || answer == ANSWER_NONE;
}
