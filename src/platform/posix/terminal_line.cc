#include "platform/posix/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What is on the screen: the columns of the line drawn, which a terminal
// without escape sequences needs to blank it out.
int drawn_columns = -1;

// A terminal that is "dumb" (or unnamed, as under an editor's shell) gets
// no escape sequences, only carriage returns and blanks.
bool plain_terminal() {
  static const int plain = [] {
    const char* term = getenv("TERM");
    return !term || !*term || strcmp(term, "dumb") == 0 ? 1 : 0;
  }();
  return plain != 0;
}

void blank(int columns) {
  for (int i = 0; i < columns; ++i) fputc(' ', stderr);
}

}  // namespace

int terminal_columns() {
  if (!isatty(STDERR_FILENO)) return 0;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = getenv("COLUMNS");
  const long from_environment = columns ? strtol(columns, nullptr, 10) : 0;
  return from_environment > 0 && from_environment < 10000 ? static_cast<int>(from_environment) : 80;
}

void terminal_line_draw(const char* text, int columns) {
  if (plain_terminal()) {
    // Blanks over what a longer line before left.
    fputc('\r', stderr);
    fputs(text, stderr);
    blank(drawn_columns - columns);
  } else {
    fprintf(stderr, "\r\033[K%s", text);
  }
  fflush(stderr);
  drawn_columns = columns;
}

void terminal_line_clear() {
  if (drawn_columns < 0) return;
  if (plain_terminal()) {
    fputc('\r', stderr);
    blank(drawn_columns);
    fputc('\r', stderr);
  } else {
    fputs("\r\033[K", stderr);
  }
  drawn_columns = -1;
}

void terminal_line_end() {
  if (drawn_columns < 0) return;
  fputc('\n', stderr);
  drawn_columns = -1;
}
