#include "extract/entry_output.h"

#include <cstring>

#include "extract/created_folders.h"
#include "extract/entry_stream.h"
#include "extract/entry_workers.h"
#include "extract/lzma_entry.h"
#include "extract/solid_input.h"
#include "format/dos_time.h"
#include "format/entry_names.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "session/text.h"

namespace {

constexpr size_t PROGRESS_TEXT_SIZE = 292;

// The entry's own name in the folder reached for it.
Place entry_place(RunContext& ctx) { return Place{ctx.folders.entry, ctx.entry.path, file_name_part(ctx.entry.path)}; }

// Whatever the overwrite rules let go is removed before the entry is made
// new, a link as itself: nothing is ever written through what was there.
// Whatever appears there since is met by the new file's exclusive creation.
void clear_entry_place(RunContext& ctx) {
  if (ctx.entry.place != PATH_ABSENT) place_remove(entry_place(ctx));
}

// A file is made with the mode it ends with, so that a private file is never
// readable by others while it is written, nor after a run cut short.
// Permission bits without a file type are a file's, as unzip takes them.
FileHandle make_entry_file(RunContext& ctx) {
  const uint32_t type = ctx.entry.mode & UNIX_TYPE_MASK;
  const bool regular = type == UNIX_REGULAR || type == 0;
  return file_create_at(entry_place(ctx), regular ? ctx.entry.mode : 0);
}

// confirm_overwrite may have made it already.
void create_output_file(RunContext& ctx) {
  if (CREATES_BEFORE_LOOKING && ctx.output.file != NO_FILE) return;
  clear_entry_place(ctx);
  ctx.output.file = make_entry_file(ctx);
  if (ctx.output.file == NO_FILE) report_file_failure(ctx, MSG_CANNOT_CREATE_FILE, ctx.entry.display);
}

// The extended timestamp, to the second and in UTC, where the entry has one.
void set_output_time(RunContext& ctx) {
  if (ctx.entry.mtime) {
    set_file_unix_time(ctx.output.file, ctx.entry.mtime);
    return;
  }
  uint16_t time = ctx.entry.header.time;
  uint16_t date = ctx.entry.header.date;
  clamp_dos_time(date, time);
  set_file_dos_time(ctx.output.file, date, time);
}

// The target folder, a separator and `name`, into `path`; the run ends when
// it does not fit. A name in UTF-8 gets the target in UTF-8 too, so that the
// system takes the whole path as UTF-8.
void join_target_path(RunContext& ctx, char (&path)[PATH_CAPACITY], const char* name) {
  memcpy(path, ctx.config.target_folder, sizeof path);
  if ((is_utf8_beyond_ascii(name) && !utf8_from_native(path, sizeof path)) ||
      (path[0] && !append_separator(path, sizeof path)) || !append_text(path, name))
    report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry.name);
  ctx.entry.start = static_cast<uint32_t>(strlen(path) - strlen(name));
}

// The raw name, checked: an absolute name loses its one leading separator and
// stays below the target.
const char* checked_entry_name(RunContext& ctx) {
  refuse_control_characters(ctx, strlen(ctx.entry.name));
  // A device name (CON, COM1, ...) names no file in the folder but the
  // device itself, wherever the name stands. A name Windows makes no file of
  // is refused for what it holds, before anything is made for it. It is read in
  // the system's code page, UTF-8 too: in a code page of two-byte
  // characters a character may be missed behind a UTF-8 one, and is then
  // refused as the file is made. Telling the two apart here costs 128 bytes.
  const char* name = ctx.entry.name;
  if (!is_safe_entry_name(name, !has_drive_letters()) || (has_drive_letters() && names_a_device(name)))
    report_with_path(ctx, MSG_UNSAFE_NAME, name);
  if (has_drive_letters() && holds_reserved_character(name, next_character))
    report_with_path(ctx, MSG_RESERVED_CHARACTER, name);
  return separates_on_this_system(ctx.entry.name[0]) ? ctx.entry.name + 1 : ctx.entry.name;
}

// The target folder's own path is the user's choice, links and all: what is
// missing of it is made by path. Then it is opened, once for the run.
void open_target_folder(RunContext& ctx, char* path) {
  if (path[0] && path[1] == ':' && !drive_exists(path[0])) {
    char letter[2] = {path[0], 0};
    report_with_path(ctx, MSG_INVALID_DRIVE, letter);
  }
  char* position = path;
  char* const end = path + ctx.entry.start;
  const char separator = path_separator();
  if (separator == '\\' && path[0] == separator && path[1] == separator) {
    // Neither the server nor the share of a UNC path is ever created.
    position = path + 2;
    for (int part = 0; part < 2; ++part) {
      while (*position && !separates_on_this_system(*position)) ++position;
      if (part == 0 && *position) ++position;
    }
  }
  if (separates_on_this_system(*position)) ++position;
  for (; position < end; ++position) {
    if (!separates_on_this_system(*position)) continue;
    const char kept = *position;
    *position = 0;
    const bool bare_drive = strlen(path) == 2 && path[1] == ':';
    if (!bare_drive && !probe_path(path, nullptr) && !create_folder_at(path))
      report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
    *position = kept;
  }
  const char kept = *end;
  *end = 0;
  ctx.folders.target = folder_open(path);
  if (ctx.folders.target == NO_FOLDER) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
  *end = kept;
}

// Lets go of the folder of the last entry; the target stays open.
void release_entry_folder(RunFolders& folders) {
  if (folders.entry != folders.target) folder_close(folders.entry);
  folders.entry = NO_FOLDER;
  folders.known[0] = 0;
}

// Where the walk to the entry's folder starts: at the folder of the last
// entry where it is one of them, else at the target. The folder of the last
// entry stays held between entries, so the path to it still leads there.
char* walk_start(RunContext& ctx, char* path, const char* end) {
  const size_t known = strlen(ctx.folders.known);
  if (ctx.folders.entry != NO_FOLDER && known >= ctx.entry.start && known <= static_cast<size_t>(end - path) &&
      strncmp(path, ctx.folders.known, known) == 0)
    return path + known;
  release_entry_folder(ctx.folders);
  ctx.folders.entry = ctx.folders.target;
  return path + ctx.entry.start;
}

// Goes from ctx.folders.entry through the folders of path[at, end), one at a
// time, making those that are missing, each noted for its mode at the end:
// the last one a folder entry's own. ctx.folders.entry is the last one
// reached. A link on the way ends the run, since it could lead out of the
// target, and so does a folder that was there before which the front-end
// will not have files written into; the raw name is still in entry.display.
void enter_folders(RunContext& ctx, char* path, char* at, char* const end, bool folder_entry) {
  while (at < end) {
    char* stop = at;
    while (stop < end && !separates_on_this_system(*stop)) ++stop;
    if (stop == at) {  // "a//b"
      ++at;
      continue;
    }
    const char kept = *stop;
    *stop = 0;
    PathKind found;
    const FolderHandle next = folder_enter(Place{ctx.folders.entry, path, at}, true, &found);
    if (next == NO_FOLDER) {
      if (found == PATH_LINK) report_with_path(ctx, MSG_UNSAFE_NAME, ctx.entry.display);
      report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
    }
    if (found == PATH_FOLDER && !may_enter_folder(ctx, next, path)) {
      folder_close(next);
      fatal_report(ctx, ctx.scratch_text);
    }
    if (found == PATH_ABSENT) {
      char* rest = stop + 1;
      while (rest < end && separates_on_this_system(*rest)) ++rest;
      remember_created_folder(ctx, path, folder_entry && rest >= end);
    }
    *stop = kept;
    if (ctx.folders.entry != ctx.folders.target) folder_close(ctx.folders.entry);
    ctx.folders.entry = next;
    at = stop + 1;
  }
}

}  // namespace

void refuse_control_characters(RunContext& ctx, size_t length) {
  const char* name = ctx.entry.name;
  size_t at = 0;
  while (at < length && static_cast<unsigned char>(name[at]) >= 0x20) ++at;
  if (at == length) return;
  char shown[4 * PATH_CAPACITY];
  char* out = shown;
  for (at = 0; at < length; ++at) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (c < 0x20) {
      out += format_text(out, 5, "\\x%02x", c);
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  *out = 0;
  report_with_path(ctx, MSG_CONTROL_CHARACTER, shown);
}

bool separates_on_this_system(char c) { return c == '/' || c == path_separator(); }

const char* file_name_part(const char* path) {
  size_t length = strlen(path);
  for (size_t i = length; i-- > 1;)
    if (separates_on_this_system(path[i])) return path + i + 1;
  return path;
}

bool append_separator(char* path, size_t capacity) {
  size_t length = strlen(path);
  if (length > 0 && separates_on_this_system(path[length - 1])) return true;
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
  memcpy(ctx.entry.path, path, sizeof path);
}

void make_folders(RunContext& ctx) {
  char path[PATH_CAPACITY];
  size_t name_length = strlen(ctx.entry.name);
  const bool folder_entry = name_length > 0 && separates_on_this_system(ctx.entry.name[name_length - 1]);
  if (folder_entry) {
    // A folder entry still holds its raw name: the target comes first.
    join_target_path(ctx, path, checked_entry_name(ctx));
  } else {
    memcpy(path, ctx.entry.path, sizeof path);
  }
  if (ctx.folders.target == NO_FOLDER) open_target_folder(ctx, path);
  // A folder entry ends in a separator, so all its components are folders;
  // a file's own name is left out.
  char* const end = const_cast<char*>(file_name_part(path));
  enter_folders(ctx, path, walk_start(ctx, path, end), end, folder_entry);
  const size_t known = static_cast<size_t>(end - path);
  memcpy(ctx.folders.known, path, known);
  ctx.folders.known[known] = 0;
}

namespace {

bool is_link_entry(const RunContext& ctx) { return (ctx.entry.mode & UNIX_TYPE_MASK) == UNIX_LINK && makes_links(); }

bool is_decodable(uint16_t method) {
  return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_LZMA;
}

// A file that nothing refuses before its data is made at once: its
// exclusive creation finds out whether anything is in its place, which a
// look first would only ask again. True when it was made.
bool create_at_once(RunContext& ctx) {
  if (is_link_entry(ctx) || (ctx.entry.header.flags & FLAG_ENCRYPTED) ||
      (ctx.input.compressed_remaining != 0 && !is_decodable(ctx.entry.header.method)))
    return false;
  ctx.entry.place = PATH_ABSENT;
  ctx.output.file = make_entry_file(ctx);
  return ctx.output.file != NO_FILE;
}

// Asks whether to overwrite what is in the entry's place: 1 to write the
// entry, 0 to keep what is there; Cancel ends the run.
int ask_overwrite(RunContext& ctx) {
  // The question comes after whatever the entries before this one show.
  settle_entries(ctx);
  if (ctx.ui.meter_visible) update_meter(ctx, meter_percentage(ctx));
  memcpy(ctx.entry.display, ctx.entry.path, sizeof ctx.entry.display);
  format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_OVERWRITE_QUESTION, ctx.entry.display);
  int answer = message_box(ctx.ui.main_window, ctx.scratch_text, PROGRAM_TITLE, BOX_YES_NO_CANCEL);
  if (answer == ANSWER_YES_TO_ALL) ctx.config.overwrite_all = true;
  if (answer == ANSWER_YES || answer == ANSWER_YES_TO_ALL) return 1;
  if (answer == ANSWER_NO_TO_ALL) {
    ctx.config.keep_existing = true;
    ++ctx.output.files_kept;
  }
  if (answer == ANSWER_NO) ++ctx.output.files_declined;
  if (answer == ANSWER_NO || answer == ANSWER_NO_TO_ALL) {
    note_kept_file(ctx, entry_place(ctx));
    return 0;
  }
  // Cancel is a person's choice; no answer at all is no success either.
  raise_escape(ctx, answer == ANSWER_NONE ? ESCAPE_ABORT : ESCAPE_CANCEL);
}

}  // namespace

int confirm_overwrite(RunContext& ctx) {
  if (CREATES_BEFORE_LOOKING && create_at_once(ctx)) return 1;
  // A link in the entry's place, dangling or not, counts as a file there.
  ctx.entry.place = place_kind(entry_place(ctx));
  if (ctx.config.overwrite_all || ctx.entry.place == PATH_ABSENT) return 1;
  if (ctx.config.keep_existing) {
    ++ctx.output.files_kept;
    note_kept_file(ctx, entry_place(ctx));
    return 0;
  }
  return ask_overwrite(ctx);
}

namespace {

// Reads the entry's encryption header and checks the password against it.
// A wrong password ends the run, and so does none at all (nothing was typed),
// before anything is read.
void check_password(RunContext& ctx) {
  if (ctx.config.password) {
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    // An entry too short to hold its encryption header is as cut short as
    // one whose header cannot be read.
    const bool read = ctx.input.solid ? solid_read(ctx, header, ENCRYPTION_HEADER_SIZE)
                                      : file_read(ctx.input.archive_file, header, ENCRYPTION_HEADER_SIZE) ==
                                            static_cast<int32_t>(ENCRYPTION_HEADER_SIZE);
    if (ctx.input.compressed_remaining < ENCRYPTION_HEADER_SIZE || !read)
      report_short_read(ctx, READ_ERROR_ENCRYPTION_HEADER);
    ctx.input.compressed_remaining -= ENCRYPTION_HEADER_SIZE;
    crypt_init_keys(ctx.entry.keys, ctx.crc, ctx.config.password);
    crypt_decrypt_block(ctx.entry.keys, header, ENCRYPTION_HEADER_SIZE);
    // With a data descriptor the CRC was not known when the header was made,
    // so the check byte is the time's high byte instead of the CRC's.
    const LocalHeader& entry = ctx.entry.header;
    const uint8_t expected = (entry.flags & FLAG_DESCRIPTOR) ? entry.time >> 8 : entry.crc >> 24;
    if (header[ENCRYPTION_HEADER_SIZE - 1] == expected) return;
  }
  static_assert(message_takes<>(MSG_WRONG_PASSWORD) && message_takes<>(MSG_NO_PASSWORD), "shown as they are");
  fatal_report(ctx, stored_message(ctx.messages, ctx.config.password ? MSG_WRONG_PASSWORD : MSG_NO_PASSWORD));
}

}  // namespace

void extract_entry(RunContext& ctx) {
  if (ctx.entry.header.flags & FLAG_ENCRYPTED) check_password(ctx);
  memcpy(ctx.entry.display, ctx.entry.path, sizeof ctx.entry.display);
  // A symbolic link's data is its target: it is decoded, checked, then made
  // the link. A test decodes and checks the entry without a file to write.
  const bool link = is_link_entry(ctx);
  if (link && ctx.entry.size >= PATH_CAPACITY) report_with_path(ctx, MSG_PATH_TOO_LONG, ctx.entry.display);
  // A method that cannot be decoded is refused before anything is made.
  const uint16_t method = ctx.entry.header.method;
  if (ctx.input.compressed_remaining > 0 && !is_decodable(method)) {
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_UNSUPPORTED_METHOD,
                   static_cast<int>(method), ctx.entry.display);
    fatal_report(ctx, ctx.scratch_text);
  }
  const bool to_worker = claim_worker(ctx, link);
  if (ctx.config.run_mode == RUN_UNZIP && !link) create_output_file(ctx);
  if (to_worker) {
    hand_over_entry(ctx);
    return;
  }
  EntrySource source;
  EntrySink sink;
  open_entry_source(ctx, source);
  open_entry_sink(ctx, sink);
  bool decoded = true;
  if (ctx.input.compressed_remaining > 0) {
    show_unzipping_status(ctx);
    decoded = decode_entry_data(ctx, source, sink);
  }
  ++ctx.output.files_written;
  // A target fits a path; data that does not is damage, whatever the header
  // said.
  char target[PATH_CAPACITY];
  if (link && !copy_unflushed_bytes(ctx, sink, target, sizeof target)) decoded = false;
  finish_entry_sink(ctx);
  close_checked_output(ctx, decoded);
  if (link && ctx.config.run_mode == RUN_UNZIP) {
    clear_entry_place(ctx);
    if (!link_create_at(entry_place(ctx), target)) report_file_failure(ctx, MSG_CANNOT_CREATE_FILE, ctx.entry.display);
    uint16_t time = ctx.entry.header.time, date = ctx.entry.header.date;
    clamp_dos_time(date, time);
    set_link_time(entry_place(ctx), ctx.entry.mtime, date, time);
  }
}

bool decode_entry_data(RunContext& ctx, EntrySource& source, EntrySink& sink) {
  if (ctx.entry.header.method == METHOD_STORED) {
    copy_stored_data(source, sink);
    return true;
  }
  if (ctx.entry.header.method == METHOD_DEFLATED) return inflate_stream(ctx.inflater, source, sink) == INFLATE_OK;
  return decode_lzma_entry(ctx, source, sink);
}

void close_checked_output(RunContext& ctx, bool decoded) {
  // A stream that stopped at bad data is damaged even when the bytes it did
  // give happen to match the CRC. A damaged file stays as it was written,
  // as after any run that ends early, but never gets the entry's time: that
  // marks a file that came out whole.
  uint32_t computed = ~ctx.output.crc_register, stored = ctx.entry.header.crc;
  if (!decoded || computed != stored) {
    format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_BAD_CRC, ctx.entry.display,
                   static_cast<unsigned long>(computed), static_cast<unsigned long>(stored));
    fatal_report(ctx, ctx.scratch_text);
  }
  check_decoded_size(ctx);
  if (ctx.output.file != NO_FILE) {
    set_output_time(ctx);
    const bool closed = file_close(ctx.output.file);
    // Never closed again on the way out, whatever close said.
    ctx.output.file = NO_FILE;
    if (!closed) report_file_failure(ctx, MSG_WRITE_ERROR, ctx.entry.display);
  }
}

void show_unzipping_status(RunContext& ctx) {
  char text[PROGRESS_TEXT_SIZE];
  format_progress_text(ctx, text, sizeof text);
  if (!ctx.ui.meter_visible) show_status(ctx, text);
}

void close_run_folders(RunFolders& folders) {
  release_entry_folder(folders);
  folder_close(folders.target);
  folders.target = NO_FOLDER;
}

void format_progress_text(RunContext& ctx, char* buffer, size_t capacity) {
  format_message(buffer, capacity, ctx.messages, MSG_UNZIPPING, file_name_part(ctx.entry.display));
}
