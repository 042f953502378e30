#include "startup/stub_main.h"

#include <cstring>

#include "extract/spanned.h"
#include "extract/walker.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "resources/resource_store.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "startup/command_line.h"
#include "startup/image_layout.h"

namespace {

constexpr uint32_t MODULE_PATH_CAPACITY = 512;

bool is_far_east_code_page(uint32_t page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
}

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

void allocate_io_buffers(RunContext& ctx) {
  ctx.input_buffer = static_cast<uint8_t*>(allocate_zeroed(IO_BUFFER_SIZE));
  ctx.output_block = output_block_size();
  ctx.output_buffer = static_cast<uint8_t*>(allocate_zeroed(ctx.output_block));
}

void probe_end_record(RunContext& ctx) {
  const uint32_t offset = sfx_header().end_record_offset;
  uint8_t signature[SIGNATURE_SIZE];
  if (!file_seek_to(ctx.archive_file, offset) ||
      file_read(ctx.archive_file, signature, SIGNATURE_SIZE) != static_cast<int32_t>(SIGNATURE_SIZE) ||
      memcmp(signature, ctx.record_signatures[END_RECORD], SIGNATURE_SIZE) != 0)
    fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
}

void prepare_session(RunContext& ctx) {
  compose_record_signatures(ctx);
  crc32_build_table(ctx.crc);
  open_archive_file(ctx);
  const SfxHeader& header = sfx_header();
  if (header.image_crc != 0)
    check_image_crc(ctx, header.archive_offset,
                    (header.flags & SFX_CRC_WHOLE_ARCHIVE) ? header.checked_end : header.archive_offset,
                    header.image_crc, header.marker);
  ctx.spanned = (header.flags & SFX_SPANNED) != 0;
  ctx.span_exe_names = (header.flags & SFX_SPAN_EXE) != 0;
  allocate_io_buffers(ctx);
  if (!ctx.input_buffer || !ctx.output_buffer || !decode_message_store(ctx.inflater, ctx.messages))
    report_header_corrupt(ctx);
  if (ctx.spanned) request_disk(ctx, 1, 1);
  read_config(ctx);
  if (!ctx.spanned && header.end_record_offset != 0) probe_end_record(ctx);
}

void release_session(RunContext& ctx) {
  release_memory(ctx.input_buffer);
  release_memory(ctx.output_buffer);
  ctx.input_buffer = ctx.output_buffer = nullptr;
  file_close(ctx.archive_file);
  ctx.archive_file = NO_FILE;
  file_close(ctx.output_file);
  ctx.output_file = NO_FILE;
}

}  // namespace

void start_from_command_line(RunContext& ctx) {
  const char* tail = command_line_tail(process_command_line());
  // The tail is cut and folded in place, so it is worked on in a copy.
  static char line[1024];
  size_t length = strlen(tail);
  memcpy(line, tail, length < sizeof line ? length : sizeof line - 1);
  end_process(stub_main(ctx, line));
}

int stub_main(RunContext& ctx, char* tail) {
  if (is_far_east_code_page(ansi_code_page())) {
    ctx.use_dialog_font = 1;
    ctx.dialog_font = create_dialog_font(DIALOG_FONT_FACE);
  }
  ctx.wait_cursor = load_wait_cursor();
  ctx.arrow_cursor = load_arrow_cursor();
  enter_own_folder();
  ctx.instance = process_instance();
  suppress_system_error_boxes();
  const uint32_t version = system_version();
  ctx.shell_module = load_library(SHELL_LIBRARY);
  if (ctx.shell_module) {
    ctx.browse_for_folder = library_entry(ctx.shell_module, SHELL_BROWSE_FOR_FOLDER);
    ctx.get_malloc = library_entry(ctx.shell_module, SHELL_GET_MALLOC);
    ctx.path_from_idlist = library_entry(ctx.shell_module, SHELL_PATH_FROM_IDLIST);
  }
  if (module_path(ctx.self_path, sizeof ctx.self_path)) resolve_long_name(ctx.self_path);

  // Every fatal report from here on, outside an extraction run, ends the
  // program at once.
  EscapePoint startup;
  int escaped = set_resume_point(ctx, startup);
  if (escaped != 0) return escaped;

  prepare_session(ctx);
  if (!check_entry_point(ctx)) {
    message_box(ctx.main_window, message_text(ctx.messages, MSG_DAMAGED), PROGRAM_TITLE, BOX_ICON_ERROR);
    return ESCAPE_FAILED_START;
  }
  if (has_info_request(tail)) {
    show_info(ctx);
    return 0;
  }
  ctx.new_shell = 0;
  const uint32_t major = version & 0xFF;
  if (version & 0x80000000u) {
    if (major < 4) {
      message_box(nullptr, message_text(ctx.messages, MSG_NEEDS_WINDOWS_95), PROGRAM_TITLE, BOX_OK);
      return ESCAPE_FAILED_START;
    }
    ctx.new_shell = 1;
  } else if (major >= 4) {
    ctx.new_shell = 1;
  }
  const SfxHeader& header = sfx_header();
  if (header.completion == 0) {
    message_box(nullptr, message_text(ctx.messages, MSG_INCOMPLETE), PROGRAM_TITLE, BOX_ICON_ERROR);
    return ESCAPE_FAILED_START;
  }
  ctx.overwrite_all = (header.flags & SFX_OVERWRITE) != 0;
  ctx.archive_encrypted = (header.flags & SFX_ENCRYPTED) != 0;
  register_front_end_classes(ctx);

  if (ctx.has_start_message) {
    const char* caption = (header.flags & SFX_TITLE) && ctx.title_text[0] ? ctx.title_text : PROGRAM_TITLE;
    unsigned buttons = BOX_OK;
    if (header.flags & SFX_START_QUESTION) buttons = (header.flags & SFX_START_OK_CANCEL) ? BOX_OK_CANCEL : BOX_YES_NO;
    int answer = message_box(nullptr, ctx.start_message, caption, BOX_TASK_MODAL | buttons);
    if (answer == ANSWER_NONE) return ESCAPE_FAILED_START;
    if (answer == ANSWER_NO || answer == ANSWER_CANCEL) return 0;
  }
  if (header.flags & SFX_AUTO) ctx.auto_mode = 1;
  parse_command_line(ctx, tail);

  run_main_dialog(ctx);

  release_session(ctx);
  release_password(ctx);
  release_message_store(ctx.messages);
  free_library(ctx.shell_module);
  return ctx.exit_code;
}
