// What a self-extractor made as an installer does around the unpack: the
// licence before it, and the command after it, started in the target folder
// once the dialog has closed.
#include <windows.h>

#include "format/sfx_header.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "startup/command_line.h"

// The dialog has no options to explain.
bool show_requested_help(RunContext&) { return false; }

// A box that cannot be shown gives 0, ANSWER_NONE.
static_assert(IDYES == ANSWER_YES && IDNO == ANSWER_NO);
int accept_license(RunContext& ctx) {
  return MessageBoxA(nullptr, ctx.config.license, PROGRAM_TITLE, MB_YESNO | MB_TASKMODAL);
}

// The dialog's program ends as it always has after a "no": quietly, with 0.
void report_declined(RunContext&) {}
int declined_exit_code() { return 0; }

// The command line as given, then the words after " -- " as typed, so that
// the program started reads them with its own rules. Relative names are
// taken from the target folder, which becomes the current one.
int run_command(RunContext& ctx) {
  // Both parts are bounded: the command by the configuration block, the
  // words by the copy of the command line they lie in.
  static char line[RUN_COMMAND_MAX + 1 + COMMAND_LINE_CAPACITY];
  static STARTUPINFOA startup;
  static PROCESS_INFORMATION process;
  char* end = line;
  for (const char* p = ctx.config.run_command; *p;) *end++ = *p++;
  if (const char* p = ctx.config.command_arguments) {
    *end++ = ' ';
    while (*p) *end++ = *p++;
  }
  startup.cb = sizeof startup;
  char* text = ctx.scratch_text;
  if (!SetCurrentDirectoryA(ctx.config.target_folder) || !GetCurrentDirectoryA(sizeof ctx.scratch_text, text) ||
      !SetEnvironmentVariableA(TARGET_VARIABLE, text) ||
      !CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // The system's reason, under the command it is about.
    text[0] = 0;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof ctx.scratch_text, nullptr);
    MessageBoxA(nullptr, text, ctx.config.run_command, MB_ICONERROR | MB_SETFOREGROUND);
    return ESCAPE_FAILED_START;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ESCAPE_FAILED_START;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}
