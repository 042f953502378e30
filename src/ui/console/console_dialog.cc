// The console's stand-in for the main dialog: the folder and overwrite
// questions, the password, a line saying what will happen, then the run and
// its outcome.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/archive_summary.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/posix/console_input.h"
#include "platform/posix/shown_text.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "session/text.h"
#include "startup/dialog_setup.h"
#include "ui/console/command_target.h"
#include "ui/console/console_front_end.h"
#include "ui/console/console_options.h"
#include "ui/console/console_texts.h"
#include "ui/console/free_space.h"

namespace {

// A typed "~" or "~user" at the start names a home folder, as the shell
// takes it. False when the user is unknown or the result does not fit.
bool expand_home(char* folder, size_t capacity) {
  if (folder[0] != '~') return true;
  const char* rest = strchr(folder, '/');
  const size_t name_length = rest ? static_cast<size_t>(rest - folder - 1) : strlen(folder + 1);
  const char* home = nullptr;
  if (name_length == 0) {
    home = getenv("HOME");
    if (!home || !*home) {
      const passwd* me = getpwuid(getuid());
      home = me ? me->pw_dir : nullptr;
    }
  } else {
    char name[64];
    if (name_length >= sizeof name) return false;
    memcpy(name, folder + 1, name_length);
    name[name_length] = 0;
    const passwd* user = getpwnam(name);
    home = user ? user->pw_dir : nullptr;
  }
  if (!home) return false;
  char path[PATH_CAPACITY];
  if (!copy_text(path, home) || (rest && !append_text(path, rest))) return false;
  return copy_text(folder, capacity, path);
}

bool holds_control_characters(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F) return true;
  return false;
}

// An empty answer keeps the default; a folder that cannot be taken is asked
// for again, saying why. False when nobody answers.
bool ask_for_folder(RunContext& ctx) {
  for (;;) {
    // The configured folder is the maker's text: shown, as names are.
    char shown[SHOWN_PER_BYTE * PATH_CAPACITY];
    static_cast<void>(copy_shown(shown, sizeof shown, ctx.config.target_folder));
    char prompt[sizeof shown + 32];
    format_text(prompt, sizeof prompt, FOLDER_QUESTION_FORMAT, shown);
    char line[PATH_CAPACITY + 2];
    bool too_long;
    if (!read_answer(prompt, line, sizeof line, too_long)) return false;
    if (!too_long && !line[0]) return true;
    if (!too_long && holds_control_characters(line)) {
      // Arrow and editing keys arrive as escape sequences: the terminal's
      // line editing does not know them.
      fputs(FOLDER_CONTROL_CHARACTERS_TEXT, stderr);
      continue;
    }
    if (!too_long && !expand_home(line, sizeof line)) {
      fprintf(stderr, FOLDER_NO_SUCH_USER_FORMAT, line);
      continue;
    }
    if (!too_long && folder_from_start(line, sizeof line) && copy_text(ctx.config.target_folder, line)) return true;
    fprintf(stderr, FOLDER_LONGER_THAN_FORMAT, PATH_CAPACITY - 1);
  }
}

// A count as people read it: 1,909.
void group_digits(unsigned long long count, char (&grouped)[28]) {
  char digits[21];
  const int length = format_text(digits, sizeof digits, "%llu", count);
  char* out = grouped;
  for (int i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) *out++ = ',';
    *out++ = digits[i];
  }
  *out = 0;
}

// "Unzipping 1,909 files into /path", or without the count where the
// central directory cannot tell it before the run: a solid image's lists
// only its one entry.
void show_intro(RunContext& ctx) {
  if (ctx.config.quiet) return;
  char shown[SHOWN_PER_BYTE * PATH_CAPACITY];
  static_cast<void>(copy_shown(shown, sizeof shown, ctx.config.target_folder));
  ListedFiles listed;
  if (ctx.config.archive_solid || !count_listed_files(ctx, listed)) {
    fprintf(stderr, INTRO_FORMAT, shown);
    return;
  }
  char grouped[28];
  group_digits(listed.count, grouped);
  fprintf(stderr, INTRO_COUNTED_FORMAT, grouped, listed.count == 1 ? "" : "s", shown);
}

// The message's count grouped as the introduction's is.
void report_files_unzipped(RunContext& ctx) {
  const char* message = message_format<int>(ctx.messages, MSG_FILES_UNZIPPED);
  const char* count_at = strstr(message, "%d");
  char grouped[28];
  group_digits(ctx.output.files_written, grouped);
  char text[300];
  if (count_at) {
    format_text(text, sizeof text, "%.*s%s%s", static_cast<int>(count_at - message), message, grouped, count_at + 2);
  } else {
    format_text(text, sizeof text, "%s", message);
  }
  message_box(ctx.ui.main_window, text, PROGRAM_TITLE, BOX_OK);
}

void report(RunContext& ctx, const char* text) { message_box(ctx.ui.main_window, text, PROGRAM_TITLE, BOX_OK); }

// One run, during which Ctrl-C asks whether to abort. False when it did not
// end well, with "Unzip Aborted" shown and what its escape means in result.
bool run_once(RunContext& ctx) {
  begin_progress();
  console_catch_interrupts(true);
  int result = run_extraction(ctx);
  console_catch_interrupts(false);
  end_progress(result == 0);
  if (result == 0) return true;
  report(ctx, message_text(ctx.messages, MSG_UNZIP_ABORTED));
  ctx.result = result_of_escape(result);
  return false;
}

// --list and --test: a walk that writes nothing. Standard output gets what a
// script reads: the listing, or the verdict of the test.
void check_or_list(RunContext& ctx) {
  ctx.config.auto_mode = true;
  if (ctx.config.run_mode == RUN_TEST && !ask_password(ctx)) {
    ctx.result = RESULT_FAILED;
    return;
  }
  if (ctx.config.run_mode == RUN_LIST) printf(LISTING_HEAD_TEXT);
  if (!run_once(ctx)) return;
  if (ctx.config.run_mode == RUN_LIST) {
    printf(LISTING_FOOT_FORMAT, static_cast<unsigned long long>(ctx.output.bytes_written),
           static_cast<unsigned long>(ctx.output.files_written));
  } else {
    printf(TEST_VERDICT_FORMAT, static_cast<unsigned long>(ctx.output.files_written));
  }
}

}  // namespace

// The terminal needs nothing of the system before or after a session.
void prepare_front_end(RunContext&) {}
void release_front_end(RunContext&) {}
bool system_is_supported(RunContext&) { return true; }
void show_busy(RunContext&, bool) {}

void register_front_end_classes(RunContext&) {}

// A line like unzip -l's; a byte that is no printable character in a name
// is shown as \xNN.
void list_entry(RunContext& ctx) {
  const FilePosition size = ctx.entry.size;
  const uint16_t time = ctx.entry.header.time, date = ctx.entry.header.date;
  printf(LISTING_LINE_FORMAT, static_cast<unsigned long long>(size), 1980u + (date >> 9), (date >> 5) & 0xFu,
         date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu);
  put_shown(stdout, ctx.entry.name, false);
  putchar('\n');
  // Folders are listed but, as in a test run, not counted as files.
  const size_t length = strlen(ctx.entry.name);
  if (length == 0 || ctx.entry.name[length - 1] != '/') ++ctx.output.files_written;
  ctx.output.bytes_written += size;
}

// What a script asks for goes to standard output; the maker's text is shown
// as the licence is.
void show_info(RunContext& ctx) {
  put_shown(stdout, ctx.config.info_text[0] ? ctx.config.info_text : NO_INFO_TEXT, true);
  putchar('\n');
}

void run_main_dialog(RunContext& ctx) {
  apply_console_options(ctx);
  if (ctx.config.command_words && ctx.config.command_words[0] && !ctx.config.run_command) {
    fprintf(stderr, WORDS_WITHOUT_COMMAND_FORMAT, ctx.config.program);
    ctx.result = RESULT_FAILED;
    return;
  }
  if (ctx.config.run_mode != RUN_UNZIP) {
    check_or_list(ctx);
    return;
  }
  // Unlike the dialog, the console starts from the current directory: with
  // no folder configured or given it unzips there, and a relative folder,
  // configured or after /AUTO, is taken from there ("." configured is still
  // the folder that holds the program).
  if (ctx.config.target_folder[0] && !ctx.config.folder_from_command_line) offer_target_folder(ctx);
  if (!folder_from_start(ctx.config.target_folder, sizeof ctx.config.target_folder)) {
    message_box(ctx.ui.main_window, message_text(ctx.messages, MSG_BAD_FOLDER_ARGUMENT), PROGRAM_TITLE, BOX_ICON_ERROR);
    ctx.result = RESULT_FAILED;
    return;
  }
  // A question nobody answers ends the program as a failure. Whether to
  // overwrite is asked of each file that is there, with All and None, as
  // unzip asks: a new folder asks nothing more.
  if (!ctx.config.auto_mode && !ask_for_folder(ctx)) {
    ctx.result = RESULT_FAILED;
    return;
  }
  if (!ctx.config.target_folder[0]) {
    message_box(ctx.ui.main_window, message_text(ctx.messages, MSG_NO_FOLDER), PROGRAM_TITLE, BOX_ICON_ERROR);
    ctx.result = RESULT_FAILED;
    return;
  }
  if (!target_has_room(ctx)) return;
  if (!ask_password(ctx)) {
    ctx.result = RESULT_FAILED;
    return;
  }
  if (!hold_target_folder(ctx)) return;

  show_intro(ctx);
  if (!run_once(ctx)) return;
  ctx.output.unpacked = true;
  if (ctx.config.quiet) return;
  report_files_unzipped(ctx);
  if (ctx.output.files_kept > 0) fprintf(stderr, FILES_KEPT_FORMAT, static_cast<unsigned>(ctx.output.files_kept));
}
