// What a self-extractor made as an installer does around the unpack: the
// licence before it, and the command after it, started in the target folder
// once the dialog has closed.
#include <windows.h>

#include "format/sfx_header.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "startup/command_line.h"
#include "ui/win32/dialogs.h"

// The dialog has no options to explain.
bool show_requested_help(RunContext&) { return false; }

// /ACCEPT on the command line accepts it unseen.
int accept_license(RunContext& ctx) { return ctx.config.accept_license ? ANSWER_YES : ask_license_dialog(ctx); }

// Quietly, but a script can tell that nothing was unpacked.
void report_declined(RunContext&) {}

// The Windows stub looks at no owners of what was there before the run.
bool may_enter_folder(RunContext&, FolderHandle, const char*) { return true; }
void note_kept_file(RunContext&, const Place&) {}

// The command line as given, then the words after " -- " as typed, so that
// the program started reads them with its own rules. Relative names are
// taken from the target folder, which becomes the current one. It is
// started through the wide functions, which take every letter of a UTF-8
// text; the Windows 95 family, which lacks them, says it cannot start it.
int run_command(RunContext& ctx) {
  // Both parts are bounded: the command by the configuration block, the
  // words by the copy of the command line they lie in.
  static char line[RUN_COMMAND_MAX + 1 + COMMAND_LINE_CAPACITY];
  static WCHAR wide_line[sizeof line];
  static STARTUPINFOW startup;
  static PROCESS_INFORMATION process;
  char* end = line;
  for (const char* p = ctx.config.run_command; *p;) *end++ = *p++;
  if (const char* p = ctx.config.command_arguments) {
    *end++ = ' ';
    while (*p) *end++ = *p++;
  }
  startup.cb = sizeof startup;
  static WCHAR folder[WIDE_TEXT_CAPACITY], name[WIDE_TEXT_CAPACITY];
  const bool started =
      to_wide(line, wide_line, static_cast<int>(sizeof line)) && to_wide(TARGET_VARIABLE, name) &&
      to_wide(ctx.config.target_folder, folder) && SetCurrentDirectoryW(folder) &&
      GetCurrentDirectoryW(WIDE_TEXT_CAPACITY, folder) && SetEnvironmentVariableW(name, folder) &&
      CreateProcessW(nullptr, wide_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (!started) {
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_RUNNING_COMMAND,
                   static_cast<int>(GetLastError()), ctx.config.run_command);
    message_box(nullptr, ctx.scratch_text, PROGRAM_TITLE, BOX_ICON_ERROR | MB_SETFOREGROUND);
    return RESULT_FAILED;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = RESULT_FAILED;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}
