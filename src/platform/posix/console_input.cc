#include "platform/posix/console_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

}  // namespace

bool read_answer(char* buffer, size_t capacity, bool& too_long) {
  too_long = false;
  // Ctrl-C at a question is no answer either, and stops the wait for one:
  // the read is not restarted after it.
  struct sigaction previous, interrupt = {};
  interrupt.sa_handler = note_interrupt;
  sigaction(SIGINT, nullptr, &previous);
  const bool catching = previous.sa_handler != SIG_IGN;
  if (catching) sigaction(SIGINT, &interrupt, nullptr);
  interrupted = 0;
  const char* line = fgets(buffer, static_cast<int>(capacity), stdin);
  if (catching) sigaction(SIGINT, &previous, nullptr);
  if (!line) {
    if (interrupted) {
      clearerr(stdin);
      fprintf(stderr, "\n%s: interrupted\n", program_invocation_short_name);
    } else {
      fprintf(stderr,
              "\n%s: no answer: standard input is closed; -d DIR answers the folder question, -o or -n the "
              "overwrite questions, --accept the licence\n",
              program_invocation_short_name);
    }
    return false;
  }
  size_t length = strcspn(buffer, "\r\n");
  if (buffer[length] == 0 && length == capacity - 1) {
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
    too_long = true;
  }
  buffer[length] = 0;
  return true;
}
