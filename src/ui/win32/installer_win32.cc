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
  // The command and the words, however many: the system says if the line
  // is longer than it takes (32,767 characters). A UTF-8 text has at least
  // as many bytes as UTF-16 units.
  const char* const words = ctx.config.command_arguments;
  const size_t size = strlen(ctx.config.run_command) + 1 + (words ? strlen(words) : 0) + 1;
  char* const line = static_cast<char*>(allocate_zeroed(size));
  WCHAR* const wide_line = static_cast<WCHAR*>(allocate_zeroed(size * sizeof(WCHAR)));
  static STARTUPINFOW startup;
  static PROCESS_INFORMATION process;
  if (!line || !wide_line) return RESULT_FAILED;
  char* end = line;
  for (const char* p = ctx.config.run_command; *p;) *end++ = *p++;
  if (words) {
    *end++ = ' ';
    for (const char* p = words; *p;) *end++ = *p++;
  }
  startup.cb = sizeof startup;
  static WCHAR folder[WIDE_TEXT_CAPACITY], name[WIDE_TEXT_CAPACITY];
  const bool started =
      to_wide(line, wide_line, static_cast<int>(size)) && to_wide(TARGET_VARIABLE, name) &&
      to_wide(ctx.config.target_folder, folder) && SetCurrentDirectoryW(folder) &&
      GetCurrentDirectoryW(WIDE_TEXT_CAPACITY, folder) && SetEnvironmentVariableW(name, folder) &&
      CreateProcessW(nullptr, wide_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (!started) {
    // The system's reason in words, on one line, without the blank the
    // system ends it with.
    const DWORD error = GetLastError();
    char reason[256];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, error, 0, reason, sizeof reason, nullptr);
    if (length == 0) length = format_text(reason, sizeof reason, "error %lu", static_cast<unsigned long>(error));
    while (length > 0 && static_cast<unsigned char>(reason[length - 1]) <= ' ') reason[--length] = 0;
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_RUNNING_COMMAND, ctx.config.run_command,
                   static_cast<const char*>(reason));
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
