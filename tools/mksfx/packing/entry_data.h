// An entry's data as a new archive holds it: a file read once for its CRC-32
// and its Deflate form, which is kept when it is smaller; a link's target;
// nothing for a folder.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_input.h"
#include "files/scratch_file.h"
#include "inputs/source_tree.h"
#include "packing/lzma_data.h"

struct libdeflate_compressor;

// libdeflate's levels, as zip's -0 to -9 and beyond: 0 stores, 12 is the
// strongest. The default is the fastest that made self-extractors of
// /usr/include and /usr/share/doc no larger than zip -9 made their archives
// (README).
constexpr int STORE_LEVEL = 0;
constexpr int DEFAULT_LEVEL = 8;
constexpr int BEST_LEVEL = 12;

// libdeflate takes a file whole, and so holds it twice; a larger one goes
// through zlib's stream, whose memory stays flat. The tests lower the limit
// through TOVRIN_MKSFX_WHOLE_FILE_LIMIT (bytes), to reach the streaming path
// with small files.
constexpr uint64_t WHOLE_FILE_LIMIT = 64 << 20;
uint64_t whole_file_limit();

// How files are compressed: Deflate at `level` (STORE_LEVEL stores them),
// or with `lzma` LZMA at `lzma_preset`.
struct Compression {
  int level = DEFAULT_LEVEL;
  bool lzma = false;
  uint32_t lzma_preset = LZMA_DEFAULT_PRESET;
};

struct EntryData {
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0, size = 0;
};

// How many bytes of entry data the archive has room for, and why no more
// (zip64_limit of image/sfx_image.h).
struct Room {
  uint64_t bytes;
  const std::string& why;
};

// Data made in memory: `bytes` are what the archive holds.
struct MadeData {
  EntryData data;
  Bytes bytes;
};

// What one thread keeps from file to file.
struct Compressor {
  Compression compression;
  libdeflate_compressor* whole = nullptr;  // for Deflate, but at STORE_LEVEL

  explicit Compressor(const Compression& c);
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor();
};

// Whether the data of `source` is made in memory by make_entry_data, rather
// than streamed by stream_entry_data.
bool made_whole(const SourceEntry& source);

// The bytes that making the data of `source` reads into memory.
uint64_t bytes_held(const SourceEntry& source);

// Each throws std::runtime_error naming the file.
MadeData make_entry_data(Compressor& compressor, const SourceEntry& source);
// Appends the data of `source` to `scratch`, deflated by zlib at the level
// (its 9 at most) or LZMA's, within `room`: past it the archive would need
// ZIP64, which the stub does not read.
EntryData stream_entry_data(const SourceEntry& source, const Compression& compression, ScratchFile& scratch,
                            const Room& room);
// Refuses `size` bytes of entry data where there is room for fewer.
void check_room(const SourceEntry& source, uint64_t size, const Room& room);
