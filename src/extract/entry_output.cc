#include "extract/entry_output.h"

#include <cstring>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "extract/byte_source.h"
#include "extract/output_sink.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "startup/escape.h"
#include "startup/image_layout.h"
#include "startup/little_endian.h"
#include "startup/reports.h"
#include "startup/run_context.h"
#include "ui/front_end.h"

namespace {

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr size_t PROGRESS_TEXT_SIZE = 292;

[[noreturn]] void report_with_path(RunContext& ctx, int message, const char* path) {
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, message_text(ctx, message), path);
  fatal_report(ctx, ctx.scratch_text);
}

// A name must stay below the target folder: no drive or stream colon, no
// UNC prefix, and no component that climbs out. Windows drops trailing dots
// and blanks from a component, so "..." and ".. " climb as ".." does.
bool is_safe_entry_name(const char* name) {
  if (strchr(name, ':')) return false;
  if (is_path_separator(name[0]) && is_path_separator(name[1])) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == 0 || is_path_separator(*p)) {
      int dots = 0;
      bool only_dots_and_blanks = p > component;
      for (const char* q = component; q < p; ++q) {
        if (*q == '.') ++dots;
        else if (*q != ' ') only_dots_and_blanks = false;
      }
      if (only_dots_and_blanks && dots >= 2) return false;
      if (*p == 0) return true;
      component = p + 1;
    }
  }
}

// Day 0 and month 0 become 1, and the other fields are cut to their largest
// value. A day past the month's end (30 February) becomes its last day.
void clamp_dos_time(uint16_t& date, uint16_t& time) {
  unsigned seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  unsigned day = date & 0x1F, month = (date >> 5) & 0xF, year = date >> 9;
  if (seconds2 > 29) seconds2 = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  static const uint8_t DAYS_IN_MONTH[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned full_year = 1980 + year;
  bool leap = full_year % 4 == 0 && (full_year % 100 != 0 || full_year % 400 == 0);
  unsigned last_day = month == 2 && !leap ? 28 : DAYS_IN_MONTH[month - 1];
  if (day > last_day) day = last_day;
  time = static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds2);
  date = static_cast<uint16_t>(year << 9 | month << 5 | day);
}

// Moves the entry's bytes from the input buffer to the output buffer, a
// buffer's worth at a time: the same reads and writes as taking them one by one.
void copy_stored_data(RunContext& ctx) {
  uint16_t byte;
  for (;;) {
    if (ctx.input_avail > 0) {
      uint32_t piece = IO_BLOCK - ctx.output_count;
      if (piece > static_cast<uint32_t>(ctx.input_avail)) piece = static_cast<uint32_t>(ctx.input_avail);
      memcpy(ctx.output_pos, ctx.input_pos, piece);
      ctx.input_pos += piece;
      ctx.input_avail -= static_cast<int32_t>(piece);
      ctx.output_pos += piece;
      ctx.output_count += piece;
    } else {
      if (!next_input_byte(ctx, byte)) return;
      *ctx.output_pos++ = static_cast<uint8_t>(byte);
      ++ctx.output_count;
    }
    if (ctx.output_count == IO_BLOCK) flush_output(ctx);
  }
}

}  // namespace

const char* file_name_part(const char* path) {
  size_t length = strlen(path);
  for (size_t i = length; i-- > 1;)
    if (is_path_separator(path[i])) return path + i + 1;
  return path;
}

bool append_separator(char* path, size_t capacity) {
  size_t length = strlen(path);
  if (length > 0 && is_path_separator(path[length - 1])) return true;
  if (length + 2 > capacity) return false;
  path[length] = '\\';
  path[length + 1] = 0;
  return true;
}

// bytes_written * 100 / total_uncompressed, exactly. The division is done
// bit by bit: a 64-bit divide would pull a helper library into the stub, and
// this runs once per METER_STEP bytes.
uint16_t meter_percentage(const RunContext& ctx) {
  const uint32_t total = sfx_header().total_uncompressed;
  if (total == 0) return 100;
  const uint64_t product = uint64_t{ctx.bytes_written} * 100;
  uint64_t remainder = 0;
  uint32_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = remainder << 1 | ((product >> bit) & 1);
    quotient <<= 1;
    if (remainder >= total) {
      remainder -= total;
      quotient |= 1;
    }
  }
  return static_cast<uint16_t>(quotient);
}

bool drive_is_valid(const char* path) { return drive_exists(path[0]); }

bool path_exists(const char* path) { return probe_path(path, nullptr); }

int create_folder(const char* path) { return create_folder_at(path) ? 0 : 1; }

void make_target_path(RunContext& ctx) {
  if (!is_safe_entry_name(ctx.entry_name)) report_with_path(ctx, MSG_UNSAFE_NAME, ctx.entry_name);
  // An absolute name loses its one leading separator and stays below the target.
  const char* name = is_path_separator(ctx.entry_name[0]) ? ctx.entry_name + 1 : ctx.entry_name;
  char path[PATH_CAPACITY];
  path[0] = 0;
  if (ctx.target_folder[0]) {
    strcpy(path, ctx.target_folder);
    if (!append_separator(path, sizeof path)) report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry_name);
  }
  size_t length = strlen(path);
  if (length + strlen(name) >= sizeof path) report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry_name);
  strcpy(path + length, name);
  for (char* p = path; *p; ++p)
    if (*p == '/') *p = '\\';
  strcpy(ctx.entry_name, path);
}

void make_folders(RunContext& ctx) {
  char path[PATH_CAPACITY];
  size_t name_length = strlen(ctx.entry_name);
  bool folder_entry = name_length > 0 && is_path_separator(ctx.entry_name[name_length - 1]);
  if (folder_entry) {
    // A folder entry still holds its raw name: the target comes first.
    if (!is_safe_entry_name(ctx.entry_name)) report_with_path(ctx, MSG_UNSAFE_NAME, ctx.entry_name);
    const char* name = is_path_separator(ctx.entry_name[0]) ? ctx.entry_name + 1 : ctx.entry_name;
    strcpy(path, ctx.target_folder);
    if ((path[0] && !append_separator(path, sizeof path)) || strlen(path) + strlen(name) >= sizeof path)
      report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry_name);
    strcpy(path + strlen(path), name);
  } else {
    strcpy(path, ctx.entry_name);
  }

  if (path[0] && path[1] == ':' && !drive_is_valid(path)) {
    char letter[2] = {path[0], 0};
    report_with_path(ctx, MSG_INVALID_DRIVE, letter);
  }
  char* position = path;
  if (path[0] == '\\' && path[1] == '\\') {
    // Neither the server nor the share of a UNC path is ever created.
    position = path + 2;
    for (int part = 0; part < 2; ++part) {
      while (*position && !is_path_separator(*position)) ++position;
      if (part == 0 && *position) ++position;
    }
  }
  if (is_path_separator(*position)) ++position;
  const char* end = file_name_part(path);
  while (position < end) {
    while (*position && !is_path_separator(*position)) ++position;
    if (!*position) break;
    *position = 0;
    bool bare_drive = strlen(path) == 2 && path[1] == ':';
    if (!bare_drive && path[0] && !path_exists(path) && create_folder(path) != 0)
      report_with_path(ctx, MSG_CANNOT_CREATE_FOLDER, path);
    *position++ = '\\';
  }
}

int confirm_overwrite(RunContext& ctx) {
  if (ctx.overwrite_all || !path_exists(ctx.entry_name)) return 1;
  if (ctx.meter_visible) update_meter(ctx, meter_percentage(ctx));
  strcpy(ctx.entry_display, ctx.entry_name);
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, message_text(ctx, MSG_OVERWRITE_QUESTION), ctx.entry_display);
  int answer = message_box(ctx.main_window, ctx.scratch_text, PROGRAM_TITLE, BOX_YES_NO_CANCEL);
  if (answer == ANSWER_YES) return 1;
  if (answer == ANSWER_NO) return 0;
  raise_escape(ctx, ESCAPE_CANCEL);
}

void create_output_file(RunContext& ctx) {
  strcpy(ctx.entry_display, ctx.entry_name);
  ctx.output_file = file_create(ctx.entry_name);
  if (ctx.output_file == NO_FILE) report_with_path(ctx, MSG_CANNOT_CREATE_FILE, ctx.entry_display);
}

void set_output_time(RunContext& ctx) {
  uint16_t time = read_u16(ctx.entry_header + 6);
  uint16_t date = read_u16(ctx.entry_header + 8);
  clamp_dos_time(date, time);
  set_file_dos_time(ctx.output_file, date, time);
}

void format_progress_text(RunContext& ctx, char* buffer, size_t capacity) {
  format_text(buffer, capacity, message_text(ctx, MSG_UNZIPPING), file_name_part(ctx.entry_display));
}

void show_unzipping_status(RunContext& ctx) {
  char text[PROGRESS_TEXT_SIZE];
  format_progress_text(ctx, text, sizeof text);
  if (!ctx.meter_visible) show_status(ctx, text);
}

void extract_entry(RunContext& ctx) {
  ctx.crc_register = 0xFFFFFFFFu;
  ctx.input_avail = 0;
  ctx.output_count = 0;
  ctx.output_pos = ctx.output_buffer;
  create_output_file(ctx);
  if (ctx.compressed_remaining > 0) {
    switch (read_u16(ctx.entry_header + 4)) {
      case METHOD_STORED:
        show_unzipping_status(ctx);
        copy_stored_data(ctx);
        break;
      case METHOD_DEFLATED:
        show_unzipping_status(ctx);
        // A damaged stream shows up in the CRC check below.
        inflate_stream(ctx);
        break;
      default:
        fatal_report(ctx, message_text(ctx, MSG_UNSUPPORTED_METHOD));
    }
  }
  ++ctx.files_written;
  if (ctx.output_count > 0) {
    crc32_update(ctx, ctx.output_buffer, ctx.output_count);
    check_write(ctx, file_write(ctx.output_file, ctx.output_buffer, ctx.output_count));
  }
  set_output_time(ctx);
  file_close(ctx.output_file);
  ctx.output_file = NO_FILE;
  uint32_t computed = ~ctx.crc_register, stored = read_u32(ctx.entry_header + 10);
  if (computed != stored) {
    format_text(ctx.scratch_text, sizeof ctx.scratch_text, message_text(ctx, MSG_BAD_CRC), ctx.entry_display,
                static_cast<unsigned long>(computed), static_cast<unsigned long>(stored));
    fatal_report(ctx, ctx.scratch_text);
  }
}
