// The licence to accept before anything is unpacked: shown through the
// user's pager on a terminal, else printed, then asked about. Either way
// its control bytes are shown, not obeyed: a pager may pass them on.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/console_input.h"
#include "platform/posix/shown_text.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/run_context.h"

namespace {

constexpr char DEFAULT_PAGER[] = "more";

// The pager is the user's own choice, run as the user's shell would run it.
bool page(const char* text) {
  const char* pager = getenv("PAGER");
  if (!pager || !*pager) pager = DEFAULT_PAGER;
  fflush(stdout);
  // Quitting the pager early closes the pipe under the rest of the text.
  signal(SIGPIPE, SIG_IGN);
  FILE* pipe = popen(pager, "w");
  bool shown = false;
  if (pipe) {
    put_shown(pipe, text, true);
    shown = pclose(pipe) == 0;
  }
  signal(SIGPIPE, SIG_DFL);
  return shown;
}

void show_license(const char* text) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && page(text)) return;
  const size_t length = strlen(text);
  put_shown(stderr, text, true);
  if (length == 0 || text[length - 1] != '\n') fputc('\n', stderr);
}

}  // namespace

bool accept_license(RunContext& ctx) {
  if (ctx.config.accept_license) return true;
  show_license(ctx.config.license);
  for (;;) {
    char line[16];
    bool too_long;
    if (!read_answer("Accept? [y/n] ", line, sizeof line, too_long)) return false;
    const char answer = too_long ? 0 : line[0];
    if (answer == 'y' || answer == 'Y') return true;
    if (answer == 'n' || answer == 'N') return false;
  }
}

void report_declined(RunContext&) { fputs("Nothing was unpacked.\n", stderr); }

// A script must be able to tell that nothing was installed.
int declined_exit_code() { return ESCAPE_CANCEL; }
