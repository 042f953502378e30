// An entry of a ZIP file: its numbers, as the headers give them, and its
// name, extra fields and comment.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_input.h"

struct EntryNumbers {
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint16_t internal_attributes = 0;
  uint32_t crc = 0;
  uint32_t external_attributes = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  // Within the input: the local header, the data, and the end of the local
  // entry (behind its data descriptor, if one is there).
  uint64_t local_offset = 0, data_offset = 0, local_end = 0;
};

struct ZipEntry : EntryNumbers {
  std::string name;
  Bytes central_extra;
  Bytes local_extra;
  Bytes comment;
  // The file or folder it was made from, when mksfx made the archive.
  std::string source;
};
