// An entry's data as a new archive holds it: a file read once for its CRC-32
// and its Deflate form, which is kept when it is smaller; a link's target;
// nothing for a folder.
#pragma once

#include <cstdint>

#include "archive_input.h"
#include "scratch_file.h"
#include "source_tree.h"

struct libdeflate_compressor;

// What the compressor keeps from file to file.
struct Compressor {
  libdeflate_compressor* whole = nullptr;
  Bytes in, out;

  Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor();
};

struct EntryData {
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0, size = 0;
};

// Appends the data of `source` to `scratch`, at most `room` bytes: past them
// the archive would need ZIP64. Throws std::runtime_error naming the file.
EntryData append_entry_data(Compressor& compressor, const SourceEntry& source, ScratchFile& scratch, uint64_t room);
