// The console's password prompt: the line is read without echo on a
// terminal, and as it comes from standard input otherwise.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/console_input.h"
#include "session/front_end.h"
#include "session/password.h"
#include "session/run_context.h"
#include "ui/console/console_texts.h"

namespace {

constexpr size_t PASSWORD_LIMIT = 254;

bool read_password_line(const char* prompt, char* buffer, size_t capacity) {
  termios saved;
  bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // A long line keeps its start; the rest is dropped.
  bool too_long;
  bool got = read_answer(prompt, buffer, capacity, too_long);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (terminal && got) fputc('\n', stderr);
  return got;
}

}  // namespace

bool ask_password(RunContext& ctx) {
  if (!ctx.config.archive_encrypted) return true;
  char line[PASSWORD_LIMIT + 2];
  for (;;) {
    if (!read_password_line(PASSWORD_QUESTION, line, sizeof line)) {
      wipe_secret(line, sizeof line);
      return false;
    }
    line[PASSWORD_LIMIT] = 0;
    if (line[0]) break;
  }
  return keep_password(ctx, line, sizeof line);
}
