/*
 * Formats reports into ctx.scratch_text and shows them; each fatal one then escapes with
 * ESCAPE_ABORT to the resume point in force. A message box appears only when keep_report returns
 * false, and ask_ok_cancel's box is true only for OK.
 */
#include "session/reports.h"

#include "resources/literals.h"
#include "resources/messages.h"
#include "session/escape.h"

void fatal_report(RunContext& ctx, const char* text) {
  if (!keep_report(ctx, text)) message_box(ctx.ui.main_window, text, PROGRAM_TITLE, BOX_ICON_ERROR);
  raise_escape(ctx, ESCAPE_ABORT);
}

void report_header_corrupt(RunContext& ctx) { fatal_report(ctx, HEADER_CORRUPT_TEXT); }

void report_number_with_path(RunContext& ctx, int number, const char* path) {
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, stored_message(ctx.messages, number), path);
  fatal_report(ctx, ctx.scratch_text);
}

void report_number_file_failure(RunContext& ctx, int number, const char* path) {
  const char* reason = failure_reason();
  // n is the length written, so the reason lands right after the message; an empty reason adds
  // nothing.
  int n = format_text(ctx.scratch_text, sizeof ctx.scratch_text, stored_message(ctx.messages, number), path);
  if (reason[0]) format_text(ctx.scratch_text + n, sizeof ctx.scratch_text - static_cast<size_t>(n), " (%s)", reason);
  fatal_report(ctx, ctx.scratch_text);
}

void silent_abort(RunContext& ctx) { raise_escape(ctx, ESCAPE_ABORT); }

bool ask_ok_cancel(RunContext& ctx, const char* text) {
  return message_box(ctx.ui.main_window, text, PROGRAM_TITLE, BOX_OK_CANCEL) == ANSWER_OK;
}

void report_read_error(RunContext& ctx, ReadErrorCode code) {
  char suffix[32];
  // The code is formatted apart because the message takes the archive path alone; the suffix is
  // appended after it.
  format_text(suffix, sizeof suffix, READ_ERROR_SUFFIX, static_cast<int>(code));
  int n = format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_READ_ERROR, ctx.archive_path);
  format_text(ctx.scratch_text + n, sizeof ctx.scratch_text - static_cast<size_t>(n), "%s", suffix);
  fatal_report(ctx, ctx.scratch_text);
}
