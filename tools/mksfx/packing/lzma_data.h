// Entry data of ZIP's method 14, made by liblzma's LZMA1 encoder: the header
// the stub's decoder reads (codec/lzma_decode.h), then a raw stream that
// ends with the end marker (the entry's flag bit 1), as Python's zipfile,
// 7-Zip and libarchive write and read it.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "archive/archive_input.h"

// The preset of mksfx --lzma without a level: xz's levels, with
// LZMA_PRESET_EXTREME for --best. Past 6 only the dictionary grows, and it
// helps only files larger than 6's 8 MiB; the extreme mode made archives of
// /usr/include and /usr/share/doc 0.1 % smaller at twice the time (README).
constexpr uint32_t LZMA_DEFAULT_PRESET = 6;

// The encoder's options for a file of `size` bytes at `preset`: its
// dictionary no larger than the file, since a larger one holds nothing
// more, and never past what the stub takes; no position bits in the match
// and length models.
lzma_options_lzma lzma_options_for(uint32_t preset, uint64_t size);

// The header of entry data made with `options`.
Bytes lzma_zip_header(const lzma_options_lzma& options);

// The data of `size` bytes at `in`, header and all, when it comes to fewer
// than `limit` bytes; else empty. Throws std::bad_alloc when liblzma has no
// memory.
Bytes lzma_compress(const uint8_t* in, size_t size, uint32_t preset, size_t limit);

// An encoder for a file too large to take whole; its header is written
// before its stream.
struct LzmaEncoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  Bytes header;

  LzmaEncoder(uint32_t preset, uint64_t size);
  LzmaEncoder(const LzmaEncoder&) = delete;
  LzmaEncoder& operator=(const LzmaEncoder&) = delete;
  ~LzmaEncoder() { lzma_end(&stream); }
};
