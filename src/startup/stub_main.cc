#include "startup/stub_main.h"

#include <cstring>

#include "extract/archive_summary.h"
#include "extract/spanned.h"
#include "extract/walker.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "resources/resource_store.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/password.h"
#include "session/process_result.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "startup/command_line.h"
#include "startup/image_layout.h"

namespace {

constexpr uint32_t MODULE_PATH_CAPACITY = 512;

// The folder that holds the stub's file becomes the current directory.
void enter_own_folder() {
  char path[MODULE_PATH_CAPACITY];
  if (!module_path(path, sizeof path)) return;
  char* last = strrchr(path, path_separator());
  char* last_slash = strrchr(path, '/');
  if (last_slash > last) last = last_slash;
  if (!last) return;
  // A file in a drive's root keeps its separator: "C:\".
  last[last == path || last[-1] == ':' ? 1 : 0] = 0;
  set_current_folder(path);
}

void find_own_file(RunContext& ctx) {
  if (module_path(ctx.self_path, sizeof ctx.self_path)) resolve_long_name(ctx.self_path);
}

void check_own_image(RunContext& ctx) {
  const SfxHeader& header = sfx_header();
  if (header.image_crc == 0) return;
  const FilePosition end = (header.flags & SFX_CRC_WHOLE_ARCHIVE)
                               ? header_value(header.checked_end, header.checked_end_high)
                               : header.archive_offset;
  check_image_crc(ctx, header.archive_offset, end, header.image_crc, header.marker);
}

void take_span_flags(RunContext& ctx) {
  const uint32_t flags = sfx_header().flags;
  ctx.input.spanned = (flags & SFX_SPANNED) != 0;
  ctx.input.span_exe_names = (flags & SFX_SPAN_EXE) != 0;
}

// The I/O buffers and the central directory's, then the messages: both are
// needed by every report after this one, which has a fixed text.
void allocate_buffers_and_messages(RunContext& ctx) {
  ctx.input.buffer = static_cast<uint8_t*>(allocate_zeroed(IO_BUFFER_SIZE));
  ctx.input.directory.buffer = static_cast<uint8_t*>(allocate_zeroed(DIRECTORY_BLOCK));
  ctx.output.block = output_block_size();
  ctx.output.buffer = static_cast<uint8_t*>(allocate_zeroed(ctx.output.block));
  if (!ctx.input.buffer || !ctx.input.directory.buffer || !ctx.output.buffer ||
      !decode_message_store(ctx.inflater, ctx.messages))
    report_header_corrupt(ctx);
}

// A spanned set has its end record on the last disk; nothing to probe here.
// Where a ZIP64 locator stands in front of the end record, it and the ZIP64
// end record it points to are checked too.
void probe_end_record(RunContext& ctx) {
  const SfxHeader& header = sfx_header();
  const FilePosition offset = header_value(header.end_record_offset, header.end_record_offset_high);
  if (ctx.input.spanned || offset == 0) return;
  if (READS_ZIP64) {
    ArchiveEnd end;
    if (!read_archive_end(ctx, end)) fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
    return;
  }
  uint8_t signature[SIGNATURE_SIZE];
  if (!file_seek_to(ctx.input.archive_file, offset) ||
      file_read(ctx.input.archive_file, signature, SIGNATURE_SIZE) != static_cast<int32_t>(SIGNATURE_SIZE) ||
      memcmp(signature, ctx.record_signatures[END_RECORD], SIGNATURE_SIZE) != 0)
    fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
}

// False when the image's entry point is not the header's, which is said once
// the messages are there. It is read before a spanned set's first disk
// takes the place of the own file.
bool prepare_session(RunContext& ctx) {
  compose_record_signatures(ctx);
  crc32_build_table(ctx.crc);
  open_archive_file(ctx);
  check_own_image(ctx);
  const bool entry_matches = check_entry_point(ctx);
  take_span_flags(ctx);
  allocate_buffers_and_messages(ctx);
  if (ctx.input.spanned) request_disk(ctx, 1, true);
  read_config(ctx);
  probe_end_record(ctx);
  return entry_matches;
}

// An image the building tool did not finish runs no further.
bool image_is_completed(RunContext& ctx) {
  if (sfx_header().completion != 0) return true;
  message_box(nullptr, message_text(ctx.messages, MSG_INCOMPLETE), PROGRAM_TITLE, BOX_ICON_ERROR);
  return false;
}

void take_header_flags(RunContext& ctx) {
  const uint32_t flags = sfx_header().flags;
  ctx.config.overwrite_all = (flags & SFX_OVERWRITE) != 0;
  ctx.config.archive_encrypted = (flags & SFX_ENCRYPTED) != 0;
  ctx.config.archive_solid = (flags & SFX_SOLID) != 0;
  if (flags & SFX_AUTO) ctx.config.auto_mode = true;
}

bool decline(RunContext& ctx) {
  ctx.result = RESULT_DECLINED;
  report_declined(ctx);
  return false;
}

// False, with what ends the program noted, when nobody answered a question
// or the user said no.
bool answer_lets_go_on(RunContext& ctx, int answer) {
  if (answer == ANSWER_NONE) {
    ctx.result = RESULT_FAILED;
    return false;
  }
  if (answer == ANSWER_NO || answer == ANSWER_CANCEL) return decline(ctx);
  return true;
}

// The message configured to be shown at start, a question where so made.
bool start_message_lets_go_on(RunContext& ctx) {
  if (!ctx.config.has_start_message) return true;
  const uint32_t flags = sfx_header().flags;
  const char* caption = (flags & SFX_TITLE) && ctx.config.title_text[0] ? ctx.config.title_text : PROGRAM_TITLE;
  unsigned buttons = BOX_OK;
  if (flags & SFX_START_QUESTION) buttons = (flags & SFX_START_OK_CANCEL) ? BOX_OK_CANCEL : BOX_YES_NO;
  return answer_lets_go_on(ctx, message_box(nullptr, ctx.config.start_message, caption, BOX_TASK_MODAL | buttons));
}

void release_session(RunContext& ctx) {
  release_memory(ctx.input.buffer);
  release_memory(ctx.input.directory.buffer);
  release_memory(ctx.output.buffer);
  ctx.input.buffer = ctx.input.directory.buffer = ctx.output.buffer = nullptr;
  file_close(ctx.input.archive_file);
  ctx.input.archive_file = NO_FILE;
  file_close(ctx.output.file);
  ctx.output.file = NO_FILE;
  release_password(ctx);
}

}  // namespace

void start_from_command_line(RunContext& ctx) {
  const char* tail = command_line_tail(process_command_line());
  // The tail is cut and folded in place, so it is worked on in a copy, of
  // the whole of it: the words after "--" go to the command as typed.
  const size_t length = strlen(tail);
  char* const line = static_cast<char*>(allocate_zeroed(length + 1));
  if (!line) end_process(RESULT_FAILED);
  memcpy(line, tail, length + 1);
  end_process(stub_main(ctx, line));
}

void end_program(RunContext& ctx) {
  release_session(ctx);
  // The front-end may yet say that it could not remove the temporary folder.
  release_front_end(ctx);
  release_message_store(ctx.messages);
  end_process(ctx.result);
}

int stub_main(RunContext& ctx, char* tail) {
  prepare_front_end(ctx);
  enter_own_folder();
  suppress_system_error_boxes();
  find_own_file(ctx);

  // Every fatal report from here on, outside an extraction run, ends the
  // program at once.
  EscapePoint startup;
  int escaped = set_resume_point(ctx, startup);
  if (escaped != 0) return result_of_escape(escaped);

  ctx.config.command_arguments = split_command_arguments(tail);
  if (!prepare_session(ctx)) {
    message_box(ctx.ui.main_window, message_text(ctx.messages, MSG_DAMAGED), PROGRAM_TITLE, BOX_ICON_ERROR);
    return RESULT_FAILED;
  }
  if (has_info_request(tail)) {
    show_info(ctx);
    return RESULT_DONE;
  }
  if (!system_is_supported(ctx) || !image_is_completed(ctx)) return RESULT_FAILED;
  if (show_requested_help(ctx)) return RESULT_DONE;
  take_header_flags(ctx);
  register_front_end_classes(ctx);
  // Listing and testing write nothing: there is nothing to agree to.
  const bool unzips = ctx.config.run_mode == RUN_UNZIP;
  if (unzips && !start_message_lets_go_on(ctx)) return ctx.result;
  parse_command_line(ctx, tail);
  // The licence after the command line, which may have accepted it.
  if (unzips && ctx.config.license && !answer_lets_go_on(ctx, accept_license(ctx))) return ctx.result;

  run_main_dialog(ctx);

  // The messages stay for a command that cannot be started.
  release_session(ctx);
  const int code = ctx.output.unpacked && ctx.config.run_command ? run_command(ctx) : ctx.result;
  release_front_end(ctx);
  release_message_store(ctx.messages);
  return code;
}
