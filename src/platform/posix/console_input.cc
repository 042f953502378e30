#include "platform/posix/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

enum class Input { BYTE, END, INTERRUPT };

// One byte of standard input. SIGINT is blocked but while ppoll waits, so
// a Ctrl-C pressed at any moment of the question ends the wait: one that
// came before the wait is let in as it begins.
Input next_byte(char& byte, const sigset_t& while_waiting) {
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &while_waiting) < 0) {
      if (errno != EINTR) return Input::END;
      if (interrupted) return Input::INTERRUPT;
      continue;
    }
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) return Input::BYTE;
    if (count < 0 && errno == EINTR) continue;
    return Input::END;
  }
}

}  // namespace

void report_interrupted() { fprintf(stderr, "\n%s: interrupted\n", program_invocation_short_name); }

bool read_answer(const char* prompt, char* buffer, size_t capacity, bool& too_long) {
  too_long = false;
  sigset_t interrupt_only, outside;
  sigemptyset(&interrupt_only);
  sigaddset(&interrupt_only, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt_only, &outside);
  struct sigaction previous, interrupt = {};
  interrupt.sa_handler = note_interrupt;
  sigaction(SIGINT, nullptr, &previous);
  const bool catching = previous.sa_handler != SIG_IGN;
  if (catching) sigaction(SIGINT, &interrupt, nullptr);
  interrupted = 0;
  fputs(prompt, stderr);
  fflush(stderr);
  // Byte by byte, with no buffer of the C library: what follows the answer
  // stays unread, for the next question or the command run after unzipping.
  size_t length = 0;
  char byte;
  Input got;
  while ((got = next_byte(byte, outside)) == Input::BYTE && byte != '\n') {
    if (length + 1 < capacity) {
      buffer[length++] = byte;
    } else {
      too_long = true;
    }
  }
  buffer[length] = 0;
  if (catching) sigaction(SIGINT, &previous, nullptr);
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  if (got == Input::INTERRUPT) {
    report_interrupted();
    return false;
  }
  if (got == Input::END && length == 0) {
    fprintf(stderr,
            "\n%s: no answer: standard input is closed; -d DIR answers the folder question, -o or -n the "
            "overwrite questions, --accept the licence\n",
            program_invocation_short_name);
    return false;
  }
  if (length > 0 && buffer[length - 1] == '\r') buffer[length - 1] = 0;
  return true;
}
