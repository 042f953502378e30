// The console stub's entry point.
#include "platform/posix/process_arguments.h"
#include "session/run_context.h"
#include "startup/stub_main.h"

namespace {
RunContext context;
}

int main(int argc, char** argv) {
  set_process_arguments(argc, argv);
  start_from_command_line(context);
}
