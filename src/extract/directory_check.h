// A reader that lists an archive reads its central directory; the walk
// writes what the local headers describe. So that both see one archive, the
// walk holds each entry's local header against the central directory's
// next record before anything is made for the entry: the same name, method,
// flags, time, CRC, sizes and Unix mode, and a record that points at that
// very header. In a solid image's inner archive the records are those the
// survey held (extract/solid_input.h).
// An entry the directory does not list, or lists otherwise, ends the run.
#pragma once

#include <cstdint>

#include "format/entry_names.h"
#include "session/run_context.h"

// What the central record of the entry being walked says of what the local
// header's extra field may still change: the sizes, and the name that a
// Unicode path field gives.
struct CentralView {
  uint32_t mode;  // the Unix mode a reader of the directory gives the entry
  FilePosition size;
  FilePosition compressed_size;
  uint32_t name_length;
  char name[MAX_ENTRY_NAME + 1];
};

// Before a walk: the directory is checked when the image's end record tells
// where it lies; not in a spanned set, whose directory is on its last disk.
// An end record that tells nothing sound ends the run.
void start_directory_check(RunContext& ctx);
// Reads the directory's next record into `view` and holds it against the
// entry met at `at`: `local` holds its local header, entry.name its name as
// stored.
void read_central_view(RunContext& ctx, const uint8_t* local, FilePosition at, CentralView& view);
// Once the local extra field is read: the entry's sizes, its Unix mode
// where the local header gives one, and its name of `name_length` bytes,
// are those of `view`; the entry takes the record's mode.
void check_central_view(RunContext& ctx, const CentralView& view, uint32_t name_length);
// At the end record: true when every record of the directory was met.
bool directory_checked_whole(RunContext& ctx);

// Shared with the walk's reading of the local header.
// A name longer than a target path could take ends the run.
void check_name_length(RunContext& ctx, uint32_t length);
// Takes the name of an Info-ZIP Unicode path field of `size` bytes into
// `name`, with its length in `taken`, when the field was made for the
// stored name whose CRC-32 is `name_crc`, and sets `found`. A second such
// field of one header (`found` set already), or one with an empty name,
// ends the run.
void take_unicode_path(RunContext& ctx, const uint8_t* field, uint32_t size, uint32_t name_crc, char* name,
                       uint32_t& taken, bool& found);
