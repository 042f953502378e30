// What the archive holds, told before a run from its central directory.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct RunContext;

// Where the central directory lies, as the end record at the header
// record's end_record_offset tells, or the ZIP64 end record that a locator
// right in front of it points to, which must end where the locator begins.
struct ArchiveEnd {
  FilePosition directory_start;
  FilePosition directory_size;
  FilePosition behind_directory;  // the ZIP64 end record, or the end record
};
// False when the records are damaged: no end record there, or where it
// marks a value as ZIP64's, no ZIP64 end record that checks out. (A
// locator's signature by chance in front of an end record that marks
// nothing is no ZIP64 end.)
bool read_archive_end(RunContext& ctx, ArchiveEnd& end);

// What the central directory lists: the entries that are files (links
// too), not folders, and the bytes they unpack to, ZIP64 sizes included.
struct ListedFiles {
  uint32_t count;
  uint64_t bytes;  // UINT64_MAX for any sum past it
};
// False when it cannot be told without a walk: a spanned set, or a
// directory that does not read as one (the run then reports the damage).
bool count_listed_files(RunContext& ctx, ListedFiles& listed);
