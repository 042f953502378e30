// The Windows stub's entry point: no C runtime start-up runs before it.
#include <windows.h>

#include "session/run_context.h"
#include "startup/stub_main.h"

namespace {
RunContext context;  // zero-filled: nothing needs a constructor
}

extern "C" void WINAPI stub_entry() { start_from_command_line(context); }
