// The console's stand-in for the main dialog: the intro line, the folder and
// overwrite questions, the password, then the run and its outcome.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "extract/entry_output.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "startup/escape.h"
#include "startup/run_context.h"
#include "ui/console/console_front_end.h"
#include "ui/default_folder.h"
#include "ui/front_end.h"

namespace {

constexpr size_t INTRO_NAME_LIMIT = 24;
constexpr size_t STATUS_CAPACITY = 292;

char last_status[STATUS_CAPACITY];

// Reads one line of standard input without its line end. False at the end of
// input, or for a line longer than the buffer.
bool read_line(char* buffer, size_t capacity) {
  if (!fgets(buffer, static_cast<int>(capacity), stdin)) {
    fputc('\n', stderr);
    return false;
  }
  size_t length = strcspn(buffer, "\r\n");
  if (buffer[length] == 0 && length == capacity - 1) return false;
  buffer[length] = 0;
  return true;
}

// An empty answer keeps the default. False when nobody answers.
bool ask_for_folder(RunContext& ctx) {
  fprintf(stderr, "%s [%s]: ", message_text(ctx, MSG_BROWSE_TITLE), ctx.target_folder);
  fflush(stderr);
  char line[PATH_CAPACITY + 2];
  if (!read_line(line, sizeof line)) return false;
  if (line[0]) strcpy(ctx.target_folder, line);
  return true;
}

bool ask_overwrite_all(RunContext& ctx) {
  fprintf(stderr, "Overwrite files without prompting? [%s]: ", ctx.overwrite_all ? "Y/n" : "y/N");
  fflush(stderr);
  char line[16];
  if (!read_line(line, sizeof line)) return false;
  if (line[0] == 'y' || line[0] == 'Y') ctx.overwrite_all = 1;
  if (line[0] == 'n' || line[0] == 'N') ctx.overwrite_all = 0;
  return true;
}

void report(RunContext& ctx, const char* text) { message_box(ctx.main_window, text, PROGRAM_TITLE, BOX_OK); }

}  // namespace

void register_front_end_classes(RunContext&) {}

void show_status(RunContext&, const char* text) {
  format_text(last_status, sizeof last_status, "%s", text);
  fprintf(stderr, "%s\n", text);
}

// On a terminal the percentage follows the latest status line.
void update_meter(RunContext&, uint16_t percent) {
  if (!isatty(STDERR_FILENO)) return;
  fprintf(stderr, "\033[A%s  %u%%\n", last_status, percent);
}

void run_main_dialog(RunContext& ctx) {
  const char* name = file_name_part(ctx.self_path);
  char text[300];
  format_text(text, sizeof text, message_text(ctx, MSG_INTRO),
              strlen(name) <= INTRO_NAME_LIMIT ? name : message_text(ctx, MSG_THIS_FILE));
  fprintf(stderr, "%s\n", text);
  // The configured folder: "." is the folder that holds the program, and
  // none at all means the temporary folder.
  if (!ctx.target_folder[0]) {
    choose_default_folder(ctx, ctx.target_folder);
  } else if (strcmp(ctx.target_folder, CURRENT_FOLDER_MARK) == 0) {
    current_folder(ctx.target_folder, PATH_CAPACITY);
  }
  if (!ctx.auto_mode && (!ask_for_folder(ctx) || !ask_overwrite_all(ctx))) return;
  if (!ctx.target_folder[0]) {
    message_box(ctx.main_window, message_text(ctx, MSG_NO_FOLDER), PROGRAM_TITLE, BOX_ICON_ERROR);
    ctx.exit_code = ESCAPE_FAILED_START;
    return;
  }
  if (!ask_password(ctx)) return;

  ctx.bytes_written = ctx.bytes_at_last_meter_update = ctx.files_written = 0;
  console_catch_interrupts(true);
  int result = run_extraction(ctx);
  console_catch_interrupts(false);
  if (result != 0) {
    report(ctx, message_text(ctx, MSG_UNZIP_ABORTED));
    ctx.exit_code = result;
    return;
  }
  format_text(text, sizeof text, message_text(ctx, MSG_FILES_UNZIPPED), static_cast<int>(ctx.files_written));
  report(ctx, text);
}
