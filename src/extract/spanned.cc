#include "extract/spanned.h"

#include <cstring>

#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "session/text.h"

namespace {

constexpr uint32_t LABEL_CAPACITY = 32;

// The disk number in the drive's volume label, or NO_DISK.
uint16_t read_disk_label(const char* drive) {
  char label[LABEL_CAPACITY] = {};
  if (!volume_label(drive, label, sizeof label)) return NO_DISK;
  return disk_number_of_label(label);
}

}  // namespace

void open_archive_file(RunContext& ctx) {
  memcpy(ctx.archive_path, ctx.self_path, sizeof ctx.archive_path);
  ctx.input.archive_file = file_open_read(ctx.archive_path);
  if (ctx.input.archive_file == NO_FILE) report_header_corrupt(ctx);
}

uint16_t disk_number_of_label(const char* label) {
  const size_t prefix = sizeof DISK_LABEL_PREFIX - 1;
  if (strncmp(label, DISK_LABEL_PREFIX, prefix) != 0) return NO_DISK;
  const char* p = label;
  while (*p && *p != ' ' && *p != '.') ++p;
  if (!*p) return NO_DISK;
  while (*p && (*p < '0' || *p > '9')) ++p;
  // A label with a separator but no digits names no disk.
  if (!*p) return NO_DISK;
  uint16_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) number = static_cast<uint16_t>(number * 10 + (*p - '0'));
  return number;
}

void request_disk(RunContext& ctx, uint16_t disk, bool exe_names) {
  // The end record lies on the last disk, so a set that runs on past it has
  // lost data: no disk could be the right one.
  const uint16_t last = sfx_header().disk_count;
  if (last != 0 && disk > last) {
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_SET_DAMAGED, ctx.archive_path,
                   static_cast<int>(ctx.input.disk_number));
    fatal_report(ctx, ctx.scratch_text);
  }
  file_close(ctx.input.archive_file);
  ctx.input.archive_file = NO_FILE;
  const char drive[3] = {ctx.self_path[0], ':', 0};
  for (;;) {
    uint16_t label = read_disk_label(drive);
    while (label == NO_DISK) {
      format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_WRONG_LABEL, static_cast<int>(disk));
      int answer =
          message_box(ctx.ui.main_window, ctx.scratch_text, PROGRAM_TITLE, BOX_ABORT_RETRY_IGNORE | BOX_ICON_QUESTION);
      // Escape, a closed box or no answer at all is no request to read again.
      if (answer != ANSWER_RETRY && answer != ANSWER_IGNORE) silent_abort(ctx);
      label = answer == ANSWER_IGNORE ? disk : read_disk_label(drive);
    }
    ctx.input.disk_number = label;
    if (label == disk) break;
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_INSERT_DISK, static_cast<int>(disk),
                   drive);
    if (!ask_ok_cancel(ctx, ctx.scratch_text)) silent_abort(ctx);
  }

  // The segment is named like the stub, with the set's extension. A path
  // with no "." in its last component gets the extension appended.
  char(&segment)[PATH_CAPACITY] = ctx.archive_path;
  memcpy(segment, ctx.self_path, sizeof segment);
  char* dot = strrchr(segment, '.');
  char* last_separator = strrchr(segment, path_separator());
  if (char* slash = strrchr(segment, '/'); slash > last_separator) last_separator = slash;
  if (!dot || dot < last_separator) dot = segment + strlen(segment);
  const char* extension = exe_names ? SEGMENT_EXTENSION_EXE : SEGMENT_EXTENSION_ZIP;
  *dot = 0;
  if (!append_text(segment, extension)) report_header_corrupt(ctx);
  ctx.input.archive_file = file_open_read(segment);
  if (ctx.input.archive_file == NO_FILE) report_header_corrupt(ctx);
}
