// The console stub's entry point.
#include <csignal>

#include "platform/posix/process_arguments.h"
#include "session/run_context.h"
#include "startup/stub_main.h"
#include "ui/console/console_options.h"

namespace {
RunContext context;
}

int main(int argc, char** argv) {
  // Past a file size limit a write fails (EFBIG) and is reported as one,
  // rather than the signal ending the program without a word.
  signal(SIGXFSZ, SIG_IGN);
  argc = take_console_options(argc, argv);
  set_process_arguments(argc, argv);
  start_from_command_line(context);
}
