#include "extract/walker.h"

#include <cstring>

#include "extract/created_folders.h"
#include "extract/directory_check.h"
#include "extract/entry_output.h"
#include "extract/entry_workers.h"
#include "extract/solid_input.h"
#include "extract/spanned.h"
#include "format/entry_names.h"
#include "format/little_endian.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

// A record is read whole into one buffer, its signature first, so that its
// fields stand at their offsets.
constexpr uint32_t RECORD_BUFFER_SIZE = ZIP64_END_RECORD_SIZE;
static_assert(LOCAL_HEADER_SIZE <= RECORD_BUFFER_SIZE && CENTRAL_HEADER_SIZE <= RECORD_BUFFER_SIZE &&
                  END_RECORD_SIZE <= RECORD_BUFFER_SIZE && ZIP64_LOCATOR_SIZE <= RECORD_BUFFER_SIZE,
              "every record's fixed part fits the buffer");

// Where the walk reads: the file, or a solid image's inner archive.
bool reads_solid(const RunContext& ctx) { return ctx.input.solid; }

bool read_whole(RunContext& ctx, void* buffer, uint32_t count) {
  if (reads_solid(ctx)) return solid_read(ctx, buffer, count);
  return file_read(ctx.input.archive_file, buffer, count) == static_cast<int32_t>(count);
}

FilePosition read_position(const RunContext& ctx) {
  return reads_solid(ctx) ? solid_position(ctx) : file_position(ctx.input.archive_file);
}

// Reads a record header; in a spanned set a short read goes on from the
// start of the next disk's segment.
void read_record_part(RunContext& ctx, void* buffer, uint32_t count, ReadErrorCode after_next_disk,
                      ReadErrorCode not_spanned) {
  if (read_whole(ctx, buffer, count)) return;
  if (!ctx.input.spanned) report_short_read(ctx, not_spanned);
  request_disk(ctx, static_cast<uint16_t>(ctx.input.disk_number + 1), ctx.input.span_exe_names);
  if (!read_whole(ctx, buffer, count)) report_short_read(ctx, after_next_disk);
}

// A count of 2 GiB or more still moves forward: taken as a signed offset it
// would move back, and a folder entry could lead the walk round in a circle.
// A skip that fails shows at the next read.
void skip_forward(RunContext& ctx, FilePosition count) {
  if (reads_solid(ctx)) {
    solid_skip(ctx, count);
  } else if (count) {
    file_skip(ctx.input.archive_file, count);
  }
}

void skip_entry_data(RunContext& ctx) {
  skip_forward(ctx, ctx.input.compressed_remaining);
  ctx.input.compressed_remaining = 0;
}

// Reads exactly `count` bytes and a terminator behind them; a short read is
// read error `code`.
void read_exact(RunContext& ctx, uint32_t count, char* buffer, ReadErrorCode code) {
  if (!read_whole(ctx, buffer, count)) report_short_read(ctx, code);
  buffer[count] = 0;
}

// Where the archive's records end, when it is known before the walk: the end
// record in an image that is not a spanned set, the inner archive's size in
// a solid one; else 0.
FilePosition known_archive_end(const RunContext& ctx) {
  if (reads_solid(ctx)) return solid_size(ctx);
  const SfxHeader& header = sfx_header();
  return ctx.input.spanned ? 0 : header_value(header.end_record_offset, header.end_record_offset_high);
}

// True when `count` bytes from where the walk is would run past the end
// record, where it is known.
bool runs_past_archive(RunContext& ctx, FilePosition count) {
  const FilePosition end = known_archive_end(ctx);
  if (end == 0) return false;
  const FilePosition at = read_position(ctx);
  return at > end || count > end - at;
}

// A ZIP64 extra field in a local header holds both sizes; a size field that
// holds the mark takes its value from there.
void take_zip64_sizes(RunContext& ctx, const uint8_t* field, uint32_t size) {
  if (size < 2 * ZIP64_EXTRA_VALUE_SIZE) return;
  ctx.entry.zip64 = true;
  const LocalHeader& header = ctx.entry.header;
  if (header.uncompressed_size == ZIP64_MARK_32) ctx.entry.size = read_u64(field);
  if (header.compressed_size == ZIP64_MARK_32)
    ctx.input.compressed_remaining = read_u64(field + ZIP64_EXTRA_VALUE_SIZE);
}

// Goes through the local header's extra field, read at once into the input
// buffer (free until the entry's data; what lies past a buffer's worth is
// passed over). An extended timestamp gives the modification time (the older
// Unix field where there is none), an ASi
// Unix field the mode, a Unicode path field made for the name the header
// holds (its CRC-32 matches) the entry's true name, and a ZIP64 field the
// sizes the header marks. Returns the length of the name taken.
uint32_t read_extra_field(RunContext& ctx, uint32_t length, uint16_t name_length) {
  const uint32_t held = length < IO_BLOCK ? length : IO_BLOCK;
  uint8_t* const extra = ctx.input.buffer;
  if (!read_whole(ctx, extra, held)) report_short_read(ctx, READ_ERROR_ENTRY_NAME);
  skip_forward(ctx, length - held);
  uint32_t taken = name_length;
  bool unicode_found = false;
  const uint32_t name_crc =
      ~crc32_fold(ctx.crc, CRC32_PRESET, reinterpret_cast<const uint8_t*>(ctx.entry.name), name_length);
  for (uint32_t at = 0; held - at >= EXTRA_FIELD_HEAD;) {
    const uint8_t* field = extra + at + EXTRA_FIELD_HEAD;
    uint32_t size = read_u16(extra + at + EXTRA_FIELD_SIZE);
    if (size > held - at - EXTRA_FIELD_HEAD) size = held - at - EXTRA_FIELD_HEAD;
    switch (read_u16(extra + at + EXTRA_FIELD_ID)) {
      case EXTENDED_TIME_FIELD:
        if (size >= EXTENDED_TIME_MIN && (field[0] & EXTENDED_TIME_MODIFIED))
          ctx.entry.mtime = read_u32(field + EXTENDED_TIME_MTIME);
        break;
      // An extended timestamp after it takes its place.
      case OLD_UNIX_FIELD:
        if (size >= OLD_UNIX_MIN && !ctx.entry.mtime) ctx.entry.mtime = read_u32(field + OLD_UNIX_MTIME);
        break;
      case ASI_UNIX_FIELD:
        if (size >= ASI_UNIX_MIN &&
            read_u32(field) == ~crc32_fold(ctx.crc, CRC32_PRESET, field + ASI_UNIX_MODE, size - ASI_UNIX_MODE))
          ctx.entry.mode = read_u16(field + ASI_UNIX_MODE);
        break;
      case UNICODE_PATH_FIELD:
        if (size >= UNICODE_PATH_HEAD)
          take_unicode_path(ctx, field, size, name_crc, ctx.entry.name, taken, unicode_found);
        break;
      case ZIP64_EXTRA_FIELD:
        if (READS_ZIP64) take_zip64_sizes(ctx, field, size);
        break;
    }
    at += EXTRA_FIELD_HEAD + size;
  }
  return taken;
}

// A size marked for its ZIP64 field must be there: a lying field is refused
// before anything is made for the entry.
void check_zip64_sizes(RunContext& ctx) {
  const LocalHeader& header = ctx.entry.header;
  if ((header.compressed_size == ZIP64_MARK_32 || header.uncompressed_size == ZIP64_MARK_32) && !ctx.entry.zip64)
    fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
}

// Reads the rest of a local header, behind its signature in `record` and
// at `at` in the archive, then the entry's name and extra field:
// entry.header, entry.name (also in entry.display), entry.size, entry.mode
// and entry.mtime describe the entry, and input.compressed_remaining counts
// its data. Where the run checks the central directory, the entry is held
// against its record there first. Returns the name's length.
size_t read_entry_head(RunContext& ctx, uint8_t* record, FilePosition at) {
  read_record_part(ctx, record + SIGNATURE_SIZE, LOCAL_HEADER_SIZE - SIGNATURE_SIZE, READ_ERROR_LOCAL_HEADER_NEXT_DISK,
                   READ_ERROR_LOCAL_HEADER);
  LocalHeader& header = ctx.entry.header;
  parse_local_header(record, header);
  ctx.input.compressed_remaining = header.compressed_size;
  ctx.entry.size = header.uncompressed_size;
  // Only the console build reads this (a link's target, LZMA, the
  // listing): the Windows stub saves the store.
  if (READS_ZIP64) ctx.entry.zip64 = false;
  check_name_length(ctx, header.name_length);
  read_exact(ctx, header.name_length, ctx.entry.name, READ_ERROR_ENTRY_NAME);
  CentralView central;
  if (ctx.input.checked) read_central_view(ctx, record, at, central);
  ctx.entry.mode = ctx.entry.mtime = 0;
  const uint32_t taken = read_extra_field(ctx, header.extra_length, header.name_length);
  if (READS_ZIP64) check_zip64_sizes(ctx);
  // The compressed data lies within the archive, where its end is known:
  // sizes that run past it are damage, not a bad disk.
  if (runs_past_archive(ctx, ctx.input.compressed_remaining))
    fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
  if (ctx.input.checked) check_central_view(ctx, central, taken);
  memcpy(ctx.entry.display, ctx.entry.name, sizeof ctx.entry.display);
  // A zero byte would cut the name short wherever it is used: no run,
  // whatever it does, takes such an entry for another.
  const size_t length = strlen(ctx.entry.name);
  if (length != taken) refuse_control_characters(ctx, taken);
  return length;
}

// What an entry's data becomes, by the run's mode and the entry's kind. A
// name with no characters names nothing, and its data is passed over.
void walk_entry_data(RunContext& ctx, size_t length) {
  const bool folder_entry = length > 0 && separates_on_this_system(ctx.entry.name[length - 1]);
  if (ctx.config.run_mode == RUN_LIST) {
    list_entry(ctx);
    skip_entry_data(ctx);
  } else if (length == 0 || folder_entry) {
    if (folder_entry && ctx.config.run_mode == RUN_UNZIP) make_folders(ctx);
    // Whatever data a folder entry carries is passed over, whatever its
    // uncompressed size claims.
    skip_entry_data(ctx);
  } else if (ctx.config.run_mode == RUN_TEST) {
    // Nothing is written: the path, and what is shown, is the name itself.
    memcpy(ctx.entry.path, ctx.entry.name, sizeof ctx.entry.path);
    ctx.entry.start = 0;
    extract_entry(ctx);
  } else {
    make_target_path(ctx);
    make_folders(ctx);
    if (confirm_overwrite(ctx)) {
      extract_entry(ctx);
    } else {
      skip_entry_data(ctx);
    }
  }
}

void walk_records(RunContext& ctx);

// A solid image's one entry: its data is the inner archive, walked as the
// image's own would be. No spanned set is solid: its next disk would be
// asked for while the decoder reads the one open.
void walk_solid_entry(RunContext& ctx) {
  if (ctx.input.spanned || strcmp(ctx.entry.name, SOLID_ENTRY_NAME) != 0 || ctx.entry.header.method != METHOD_LZMA)
    fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
  open_solid_input(ctx);
  walk_records(ctx);  // the survey
  walk_records(ctx);
  close_solid_input(ctx);
}

// One entry's life, from its local header to its data descriptor, a call a
// step.
void walk_local_entry(RunContext& ctx, uint8_t* record, FilePosition at) {
  const size_t length = read_entry_head(ctx, record, at);
  // The inner walk leaves its own last entry in ctx.entry.
  const bool descriptor = ctx.entry.header.flags & FLAG_DESCRIPTOR;
  const bool zip64 = READS_ZIP64 && ctx.entry.zip64;
  if (ctx.config.archive_solid && !ctx.input.solid) {
    walk_solid_entry(ctx);
  } else if (solid_surveying(ctx)) {
    skip_entry_data(ctx);
  } else {
    walk_entry_data(ctx, length);
  }
  if (descriptor) skip_forward(ctx, zip64 ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE);
}

void skip_central_header(RunContext& ctx, uint8_t* record) {
  if (!read_whole(ctx, record + SIGNATURE_SIZE, CENTRAL_HEADER_SIZE - SIGNATURE_SIZE))
    report_short_read(ctx, READ_ERROR_CENTRAL_HEADER);
  const uint16_t name_length = read_u16(record + CENTRAL_NAME_LENGTH);
  check_name_length(ctx, name_length);
  read_exact(ctx, name_length, ctx.entry.name, READ_ERROR_CENTRAL_HEADER);
  // A solid image's own record lists the inner archive, not a file.
  if (name_length > 0 && !separates_on_this_system(ctx.entry.name[name_length - 1]) &&
      !(ctx.config.archive_solid && !ctx.input.solid))
    ++ctx.output.files_listed;
  skip_forward(ctx, read_u16(record + CENTRAL_EXTRA_LENGTH));
  skip_forward(ctx, read_u16(record + CENTRAL_COMMENT_LENGTH));
}

// Returns the count of entries the end record gives, 16 bits of it.
uint16_t read_end_record(RunContext& ctx, uint8_t* record) {
  if (!read_whole(ctx, record + SIGNATURE_SIZE, END_RECORD_SIZE - SIGNATURE_SIZE))
    report_short_read(ctx, READ_ERROR_END_RECORD);
  skip_forward(ctx, read_u16(record + END_COMMENT_LENGTH));
  return read_u16(record + END_ENTRIES);
}

// The ZIP64 end record, between the central directory and the locator, is
// stepped over by its own size field; returns its count of entries. One
// whose size is too small for its fields, or would take it past the end
// record, is damaged.
FilePosition step_over_zip64_end(RunContext& ctx, uint8_t* record) {
  if (!read_whole(ctx, record + SIGNATURE_SIZE, ZIP64_END_RECORD_SIZE - SIGNATURE_SIZE))
    report_short_read(ctx, READ_ERROR_END_RECORD);
  const uint64_t rest = read_u64(record + ZIP64_END_REST_SIZE);
  if (rest < ZIP64_END_REST_MIN || runs_past_archive(ctx, rest - ZIP64_END_REST_MIN))
    fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
  skip_forward(ctx, rest - ZIP64_END_REST_MIN);
  return read_u64(record + ZIP64_END_ENTRIES);
}

void skip_zip64_locator(RunContext& ctx, uint8_t* record) {
  if (!read_whole(ctx, record + SIGNATURE_SIZE, ZIP64_LOCATOR_SIZE - SIGNATURE_SIZE))
    report_short_read(ctx, READ_ERROR_END_RECORD);
}

int record_kind(const RunContext& ctx, const uint8_t* signature) {
  int kind = 0;
  while (kind < RECORD_KINDS && memcmp(signature, ctx.record_signatures[kind], SIGNATURE_SIZE) != 0) ++kind;
  return kind;
}

// In a spanned set whatever is not a record is stepped over a signature's
// length (four bytes) at a time. Rather than a read per step, a block is read and searched at those
// steps; the file is left at the first record found in it, or at the step
// after the block, where the next signature read goes on.
void step_over_junk(RunContext& ctx) {
  const int32_t count = file_read(ctx.input.archive_file, ctx.input.buffer, IO_BLOCK);
  if (count <= 0) return;
  const uint32_t read = static_cast<uint32_t>(count);
  uint32_t at = 0;
  while (at + SIGNATURE_SIZE <= read && record_kind(ctx, ctx.input.buffer + at) == RECORD_KINDS) at += SIGNATURE_SIZE;
  file_skip_back(ctx.input.archive_file, at + SIGNATURE_SIZE <= read ? read - at : read % SIGNATURE_SIZE);
}

void walk_records(RunContext& ctx) {
  FilePosition entries_found = 0, entries_listed = 0;
  // The ZIP64 end record's count, which does not wrap, where there is one.
  FilePosition zip64_listed = 0, zip64_directory_start = 0, zip64_directory_size = 0;
  bool zip64_counted = false;
  for (;;) {
    uint8_t record[RECORD_BUFFER_SIZE];
    read_record_part(ctx, record, SIGNATURE_SIZE, READ_ERROR_SIGNATURE_NEXT_DISK, READ_ERROR_SIGNATURE);
    const int kind = record_kind(ctx, record);
    switch (kind) {
      case LOCAL_HEADER:
        // A solid image's archive holds its one entry and no other.
        // Nor does a local entry follow the directory.
        if ((ctx.config.archive_solid && !ctx.input.solid && entries_found > 0) ||
            (solid_surveying(ctx) && entries_listed > 0))
          fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
        // Where the header began: the central record of its entry points there.
        walk_local_entry(ctx, record, ctx.input.checked || reads_solid(ctx) ? read_position(ctx) - SIGNATURE_SIZE : 0);
        ++entries_found;
        break;
      case CENTRAL_HEADER:
        if (solid_surveying(ctx)) {
          hold_central_record(ctx, record, read_position(ctx) - SIGNATURE_SIZE);
        } else {
          skip_central_header(ctx, record);
        }
        ++entries_listed;
        break;
      case END_RECORD: {
        // Entries the walk never met, behind damage it stepped over, are
        // lost: the run does not end as a success. The central records tell,
        // or when damage hid them too, the ZIP64 end record's count, or the
        // end record's (which wraps at 65536, so it tells only below that).
        const uint16_t counted = read_end_record(ctx, record);
        if (zip64_counted) {
          if (zip64_listed > entries_listed) entries_listed = zip64_listed;
        } else if (entries_found < 0x10000 && counted > entries_listed) {
          entries_listed = counted;
        }
        if (entries_found < entries_listed) {
          format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_ENTRIES_MISSING,
                         static_cast<unsigned long>(entries_listed), static_cast<unsigned long>(entries_found));
          fatal_report(ctx, ctx.scratch_text);
        }
        // The directory the end record points to lists entries that the
        // walk never met, though the records it stepped over were as many.
        if (!directory_checked_whole(ctx)) fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
        // A reader takes the directory's place from the ZIP64 end record
        // where there is one.
        if (solid_surveying(ctx))
          rewind_solid_input(ctx, zip64_counted ? zip64_directory_start : read_u32(record + END_DIRECTORY_OFFSET),
                             zip64_counted ? zip64_directory_size : read_u32(record + END_DIRECTORY_SIZE));
        return;
      }
      case SINGLE_SEGMENT_MARKER:
        break;
      case ZIP64_END_RECORD:
      case ZIP64_END_LOCATOR:
        // Unknown to the Windows stub, which keeps to 32 bits.
        if (READS_ZIP64) {
          if (kind == ZIP64_END_LOCATOR) {
            skip_zip64_locator(ctx, record);
          } else {
            zip64_listed = step_over_zip64_end(ctx, record);
            zip64_directory_start = read_u64(record + ZIP64_END_DIRECTORY_OFFSET);
            zip64_directory_size = read_u64(record + ZIP64_END_DIRECTORY_SIZE);
            zip64_counted = true;
          }
          break;
        }
        [[fallthrough]];
      default:  // the spanning marker and anything unknown
        if (!ctx.input.spanned) fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
        step_over_junk(ctx);
        break;
    }
  }
}

// Every file the directory lists was written, kept or declined: one that
// came to none of them, whatever passed it over, is lost.
void check_files_accounted(RunContext& ctx) {
  const OutputState& output = ctx.output;
  const uint32_t accounted = output.files_written + output.files_kept + output.files_declined;
  if (ctx.config.run_mode == RUN_LIST || accounted >= output.files_listed) return;
  format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_ENTRIES_MISSING,
                 static_cast<unsigned long>(output.files_listed), static_cast<unsigned long>(accounted));
  fatal_report(ctx, ctx.scratch_text);
}

}  // namespace

void compose_record_signatures(RunContext& ctx) {
  for (int kind = 0; kind < RECORD_KINDS; ++kind) {
    ctx.record_signatures[kind][0] = SIGNATURE_LEAD;
    memcpy(ctx.record_signatures[kind] + 1, SIGNATURE_TAILS[kind], SIGNATURE_SIZE - 1);
  }
}

int run_extraction(RunContext& ctx) {
  ctx.output.bytes_written = ctx.output.bytes_at_last_meter_update = 0;
  ctx.output.files_written = ctx.output.files_kept = ctx.output.files_declined = ctx.output.files_listed = 0;
  ctx.folders.known[0] = 0;
  // A target the front-end gave is this run's alone to close.
  ctx.folders.target = ctx.folders.given;
  ctx.folders.given = ctx.folders.entry = NO_FOLDER;
  ctx.ui.busy = true;
  EscapePoint run;
  EscapePoint* outer = ctx.escape;
  int result = set_resume_point(ctx, run);
  show_busy(ctx, true);
  if (result == 0) {
    // Reads the end record, and so comes before the walk's first seek.
    start_directory_check(ctx);
    if (ctx.input.spanned) request_disk(ctx, 1, ctx.input.span_exe_names);
    if (!ctx.input.spanned || ctx.input.span_exe_names) {
      const FilePosition offset = sfx_header().archive_offset;
      if (!file_seek_to(ctx.input.archive_file, offset)) fatal_report(ctx, message_text(ctx.messages, MSG_SEEK_ERROR));
    }
    start_entry_workers(ctx);
    walk_records(ctx);
    settle_entries(ctx);
    check_files_accounted(ctx);
  } else {
    // What was written stays on disk, without the entry's time;
    // nothing is deleted.
    if (ctx.output.file != NO_FILE) file_close(ctx.output.file);
    ctx.output.file = NO_FILE;
  }
  end_entry_workers(ctx);
  end_solid_input(ctx);
  // A run that ended early, too, leaves the folders it made with their
  // modes, not private: as a run that went on would have left them.
  finish_created_folders(ctx);
  close_run_folders(ctx.folders);
  ctx.escape = outer;
  show_busy(ctx, false);
  ctx.ui.busy = false;
  return result;
}
