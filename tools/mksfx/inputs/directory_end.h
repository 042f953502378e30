// The end of a ZIP file: the end record, with ZIP64's locator and end record
// where the archive has them, and where they put the central directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_input.h"

// Throws std::runtime_error "PATH: WHY".
[[noreturn]] void refuse_archive(const std::string& path, const std::string& why);

// Where the central directory ends and what the end records say of it.
struct DirectoryEnd {
  uint64_t end_record = 0;         // where the classic end record begins in the input
  uint32_t disk = 0, cd_disk = 0;  // the last disk, and the directory's first
  uint64_t cd_size = 0, cd_offset = 0;
  // The entries on the last disk and in all, as the end record counts them.
  uint16_t classic_on_disk = 0, classic_entries = 0;
  // With ZIP64: the same counts, and where the locator says the ZIP64 end
  // record is (within its disk).
  bool zip64 = false;
  uint64_t entries_on_disk = 0, entries = 0, zip64_offset = 0;
  uint32_t zip64_disk = 0;
};

// Finds the end record of the ZIP file `path` (`input`, before any other
// segment of a split archive is added) and reads it, its locator and its
// comment. Refuses records that contradict each other.
DirectoryEnd read_end_records(const ArchiveInput& input, const std::string& path, Bytes& comment);

// Where the archive lies in the input: the central directory's start, and by
// how much data in front of the archive shifts every offset the records give.
struct DirectoryPlace {
  uint64_t cd_start = 0;
  int64_t shift = 0;
};

// Reads the ZIP64 end record where there is one, and places the central
// directory. `disk_base` holds where each disk begins in the input run;
// `split` says whether the run is a split archive's segments.
DirectoryPlace place_directory(const ArchiveInput& input, DirectoryEnd& d, const std::vector<uint64_t>& disk_base,
                               bool split, const std::string& path);

// The end records' counts must agree with each other and with the central
// records found: a reader that trusts a count would see other entries than
// one that walks the directory. The classic count may wrap past 65,535 only
// where a ZIP64 end record gives the true one; on a split archive's last
// disk only a part of the directory may lie.
void check_counts(const DirectoryEnd& d, uint64_t found, bool split, const std::string& path);
