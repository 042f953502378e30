// The licence to accept before anything is unpacked: shown through the
// user's pager on a terminal, else printed, then asked about. Either way
// its control bytes are shown, not obeyed: a pager may pass them on.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/console_input.h"
#include "platform/posix/shown_text.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "ui/console/console_texts.h"

namespace {

constexpr char DEFAULT_PAGER[] = "more";

volatile sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

enum class Paged { SHOWN, FAILED, INTERRUPTED };

// The pager is the user's own choice, run as the user's shell would run it.
// Ctrl-C reaches it as the terminal's foreground, and here it ends the
// question as at the prompt. (A handler, unlike an ignored signal, is not
// passed on to the pager.)
Paged page(const char* text) {
  const char* pager = getenv("PAGER");
  if (!pager || !*pager) pager = DEFAULT_PAGER;
  fflush(stdout);
  // Quitting the pager early closes the pipe under the rest of the text.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction noting = {}, previous;
  noting.sa_handler = note_interrupt;
  noting.sa_flags = SA_RESTART;
  interrupted = 0;
  sigaction(SIGINT, &noting, &previous);
  FILE* pipe = popen(pager, "w");
  bool shown = false;
  if (pipe) {
    put_shown(pipe, text, true);
    shown = pclose(pipe) == 0;
  }
  sigaction(SIGINT, &previous, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (interrupted) return Paged::INTERRUPTED;
  return shown ? Paged::SHOWN : Paged::FAILED;
}

// False when Ctrl-C ended the pager.
bool show_license(const char* text) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    const Paged paged = page(text);
    if (paged == Paged::INTERRUPTED) return false;
    if (paged == Paged::SHOWN) return true;
  }
  const size_t length = strlen(text);
  put_shown(stderr, text, true);
  if (length == 0 || text[length - 1] != '\n') fputc('\n', stderr);
  return true;
}

}  // namespace

int accept_license(RunContext& ctx) {
  if (ctx.config.accept_license) return ANSWER_YES;
  if (!show_license(ctx.config.license)) {
    report_interrupted();
    return ANSWER_NONE;
  }
  for (;;) {
    char line[16];
    bool too_long;
    if (!read_answer(LICENSE_QUESTION, line, sizeof line, too_long)) return ANSWER_NONE;
    const char answer = too_long ? 0 : line[0];
    if (answer == 'y' || answer == 'Y') return ANSWER_YES;
    if (answer == 'n' || answer == 'N') return ANSWER_NO;
  }
}

void report_declined(RunContext&) { fputs(NOTHING_UNPACKED_TEXT, stderr); }

// A script must be able to tell that nothing was installed.
