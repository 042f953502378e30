#include "extract/entry_output.h"

#include <cstring>

#include "extract/created_folders.h"
#include "extract/entry_names.h"
#include "extract/entry_stream.h"
#include "extract/zip_records.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/little_endian.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/text.h"

namespace {

constexpr size_t PROGRESS_TEXT_SIZE = 292;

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

// Whatever the overwrite rules let go is removed before the entry is made
// new, a link as itself: nothing is ever written through what was there.
// Whatever appears there since is met by the new file's exclusive creation.
void clear_entry_place(RunContext& ctx) {
  if (ctx.entry_place != PATH_ABSENT) remove_entry(ctx.entry_name);
}

void create_output_file(RunContext& ctx) {
  clear_entry_place(ctx);
  ctx.output_file = file_create(ctx.entry_name);
  if (ctx.output_file == NO_FILE) report_file_failure(ctx, MSG_CANNOT_CREATE_FILE, ctx.entry_display);
}

// The extended timestamp, to the second and in UTC, where the entry has one.
void set_output_time(RunContext& ctx) {
  if (ctx.entry_mtime) {
    set_file_unix_time(ctx.output_file, ctx.entry_mtime);
    return;
  }
  uint16_t time = read_u16(ctx.entry_header + 6);
  uint16_t date = read_u16(ctx.entry_header + 8);
  clamp_dos_time(date, time);
  set_file_dos_time(ctx.output_file, date, time);
}

void show_unzipping_status(RunContext& ctx) {
  char text[PROGRESS_TEXT_SIZE];
  format_progress_text(ctx, text, sizeof text);
  if (!ctx.meter_visible) show_status(ctx, text);
}

// The target folder, a separator and `name`, into `path`; the run ends when
// it does not fit. A name in UTF-8 gets the target in UTF-8 too, so that the
// system takes the whole path as UTF-8.
void join_target_path(RunContext& ctx, char (&path)[PATH_CAPACITY], const char* name) {
  memcpy(path, ctx.target_folder, sizeof path);
  if ((is_utf8_beyond_ascii(name) && !utf8_from_native(path, sizeof path)) ||
      (path[0] && !append_separator(path, sizeof path)) || !append_text(path, name))
    report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry_name);
  ctx.entry_start = static_cast<uint32_t>(strlen(path) - strlen(name));
}

// A control character makes no file name on Windows, and shown on a
// terminal it could drive it: such a name is refused, and shown with each of
// those bytes as \xNN.
void refuse_control_characters(RunContext& ctx) {
  const char* name = ctx.entry_name;
  const char* p = name;
  while (*p && static_cast<unsigned char>(*p) >= 0x20) ++p;
  if (!*p) return;
  char shown[4 * PATH_CAPACITY];
  char* out = shown;
  for (p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20) {
      out += format_text(out, 5, "\\x%02x", c);
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  *out = 0;
  report_with_path(ctx, MSG_CONTROL_CHARACTER, shown);
}

// The raw name, checked: an absolute name loses its one leading separator and
// stays below the target.
const char* checked_entry_name(RunContext& ctx) {
  refuse_control_characters(ctx);
  if (!is_safe_entry_name(ctx.entry_name, !has_drive_letters())) report_with_path(ctx, MSG_UNSAFE_NAME, ctx.entry_name);
  return separates_components(ctx.entry_name[0]) ? ctx.entry_name + 1 : ctx.entry_name;
}

// How much of `path` the known folder covers: a run of whole folders.
size_t known_length(const char* path, const char* known) {
  size_t i = 0, last = 0;
  for (; known[i] && path[i] == known[i]; ++i)
    if (separates_components(known[i])) last = i;
  if (!known[i] && (!path[i] || separates_components(path[i]))) return i;
  return last;
}

}  // namespace

bool separates_components(char c) { return c == '/' || c == path_separator(); }

const char* file_name_part(const char* path) {
  size_t length = strlen(path);
  for (size_t i = length; i-- > 1;)
    if (separates_components(path[i])) return path + i + 1;
  return path;
}

bool append_separator(char* path, size_t capacity) {
  size_t length = strlen(path);
  if (length > 0 && separates_components(path[length - 1])) return true;
  if (length + 2 > capacity) return false;
  path[length] = path_separator();
  path[length + 1] = 0;
  return true;
}

void make_target_path(RunContext& ctx) {
  char path[PATH_CAPACITY];
  join_target_path(ctx, path, checked_entry_name(ctx));
  const char separator = path_separator();
  for (char* p = path; *p; ++p)
    if (*p == '/') *p = separator;
  memcpy(ctx.entry_name, path, sizeof path);
}

void make_folders(RunContext& ctx) {
  char path[PATH_CAPACITY];
  size_t name_length = strlen(ctx.entry_name);
  const bool folder_entry = name_length > 0 && separates_components(ctx.entry_name[name_length - 1]);
  if (folder_entry) {
    // A folder entry still holds its raw name: the target comes first.
    join_target_path(ctx, path, checked_entry_name(ctx));
  } else {
    memcpy(path, ctx.entry_name, sizeof path);
  }

  if (path[0] && path[1] == ':' && !drive_exists(path[0])) {
    char letter[2] = {path[0], 0};
    report_with_path(ctx, MSG_INVALID_DRIVE, letter);
  }
  char* position = path;
  const char separator = path_separator();
  if (separator == '\\' && path[0] == separator && path[1] == separator) {
    // Neither the server nor the share of a UNC path is ever created.
    position = path + 2;
    for (int part = 0; part < 2; ++part) {
      while (*position && !separates_components(*position)) ++position;
      if (part == 0 && *position) ++position;
    }
  }
  if (separates_components(*position)) ++position;
  char* const end = const_cast<char*>(file_name_part(path));
  const bool remember = remembers_folders();
  const size_t known = remember ? known_length(path, ctx.known_folder) : 0;
  bool made = false;  // the last folder of the path was made here
  while (position < end) {
    while (*position && !separates_components(*position)) ++position;
    if (!*position) break;
    *position = 0;
    if (static_cast<size_t>(position - path) <= known) {
      *position++ = separator;
      made = false;
      continue;
    }
    const PathKind kind = path_kind(path);
    if (static_cast<size_t>(position - path) >= ctx.entry_start) {
      // Below the target no link is followed: one there would lead out of it.
      // The raw name is still in entry_display.
      if (kind == PATH_LINK) report_with_path(ctx, MSG_UNSAFE_NAME, ctx.entry_display);
      if (kind != PATH_FOLDER && !create_folder_at(path)) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
      made = kind == PATH_ABSENT;
    } else {
      // The target folder's own path is the user's choice, links and all.
      bool bare_drive = strlen(path) == 2 && path[1] == ':';
      if (!bare_drive && path[0] && kind == PATH_ABSENT && !create_folder_at(path))
        report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
      made = false;
    }
    *position++ = separator;
  }
  if (remember && end > path) {
    end[-1] = 0;
    memcpy(ctx.known_folder, path, sizeof ctx.known_folder);
    end[-1] = separator;
  }
  if (folder_entry && made && (ctx.entry_mode || ctx.entry_mtime) && folders_take_attributes())
    remember_created_folder(ctx, path);
}

int confirm_overwrite(RunContext& ctx) {
  // A link in the entry's place, dangling or not, counts as a file there.
  ctx.entry_place = path_kind(ctx.entry_name);
  if (ctx.overwrite_all || ctx.entry_place == PATH_ABSENT) return 1;
  if (ctx.keep_existing) {
    ++ctx.files_kept;
    return 0;
  }
  if (ctx.meter_visible) update_meter(ctx, meter_percentage(ctx));
  memcpy(ctx.entry_display, ctx.entry_name, sizeof ctx.entry_display);
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, message_text(ctx.messages, MSG_OVERWRITE_QUESTION),
              ctx.entry_display);
  int answer = message_box(ctx.main_window, ctx.scratch_text, PROGRAM_TITLE, BOX_YES_NO_CANCEL);
  if (answer == ANSWER_YES) return 1;
  if (answer == ANSWER_NO) return 0;
  // Cancel is a person's choice; no answer at all is no success either.
  raise_escape(ctx, answer == ANSWER_NONE ? ESCAPE_ABORT : ESCAPE_CANCEL);
}

void format_progress_text(RunContext& ctx, char* buffer, size_t capacity) {
  format_text(buffer, capacity, message_text(ctx.messages, MSG_UNZIPPING), file_name_part(ctx.entry_display));
}

void extract_entry(RunContext& ctx) {
  memcpy(ctx.entry_display, ctx.entry_name, sizeof ctx.entry_display);
  // A symbolic link's data is its target: it is decoded, checked, then made
  // the link. A test decodes and checks the entry without a file to write.
  const bool link = (ctx.entry_mode & UNIX_TYPE_MASK) == UNIX_LINK && makes_links();
  if (link && read_u32(ctx.entry_header + 18) >= PATH_CAPACITY)
    report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry_display);
  if (ctx.run_mode == RUN_UNZIP && !link) create_output_file(ctx);
  const uint32_t flushed_before = ctx.bytes_written;
  EntrySource source;
  EntrySink sink;
  open_entry_source(ctx, source);
  open_entry_sink(ctx, sink);
  bool decoded = true;
  if (ctx.compressed_remaining > 0) {
    switch (read_u16(ctx.entry_header + 4)) {
      case METHOD_STORED:
        show_unzipping_status(ctx);
        copy_stored_data(source, sink);
        break;
      case METHOD_DEFLATED:
        show_unzipping_status(ctx);
        decoded = inflate_stream(ctx.inflater, source, sink) == INFLATE_OK;
        break;
      default:
        fatal_report(ctx, message_text(ctx.messages, MSG_UNSUPPORTED_METHOD));
    }
  }
  ++ctx.files_written;
  char target[PATH_CAPACITY] = {};
  if (link) {
    // A target fits a path, so all of it is still in the buffer; data that
    // does not fit there is damage, whatever the header said.
    if (ctx.bytes_written != flushed_before || ctx.output_count >= sizeof target) {
      decoded = false;
    } else {
      memcpy(target, ctx.output_buffer, ctx.output_count);
    }
  }
  finish_entry_sink(ctx);
  // A stream that stopped at bad data is damaged even when the bytes it did
  // give happen to match the CRC. A damaged file stays as it was written,
  // as after any run that ends early, but never gets the entry's time or
  // mode: those mark a file that came out whole.
  uint32_t computed = ~ctx.crc_register, stored = read_u32(ctx.entry_header + 10);
  if (!decoded || computed != stored) {
    format_text(ctx.scratch_text, sizeof ctx.scratch_text, message_text(ctx.messages, MSG_BAD_CRC),
                ctx.entry_display, static_cast<unsigned long>(computed),
                static_cast<unsigned long>(stored));
    fatal_report(ctx, ctx.scratch_text);
  }
  if (ctx.output_file != NO_FILE) {
    if ((ctx.entry_mode & UNIX_TYPE_MASK) == UNIX_REGULAR) set_file_mode(ctx.output_file, ctx.entry_mode);
    set_output_time(ctx);
    file_close(ctx.output_file);
    ctx.output_file = NO_FILE;
  }
  if (link && ctx.run_mode == RUN_UNZIP) {
    clear_entry_place(ctx);
    if (!create_link(target, ctx.entry_name)) report_file_failure(ctx, MSG_CANNOT_CREATE_FILE, ctx.entry_display);
  }
}
