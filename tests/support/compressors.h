// Other encoders' raw Deflate streams, for the decoder's tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

// zlib, raw (no wrapper), in one call; a dictionary primes the window.
std::vector<uint8_t> zlib_raw(const std::vector<uint8_t>& data, int level = 9, int window_bits = 15, int mem_level = 8,
                              int strategy = Z_DEFAULT_STRATEGY, const std::vector<uint8_t>& dictionary = {});
// zlib, raw, with the input cut into pieces, each ended by a different flush,
// level and strategy changing between them: the stream carries empty stored
// blocks, empty fixed blocks and blocks that do not end on a byte boundary.
std::vector<uint8_t> zlib_raw_flushing(const std::vector<uint8_t>& data, int level, int window_bits = 15,
                                       int mem_level = 8, int strategy = Z_DEFAULT_STRATEGY);
std::vector<uint8_t> libdeflate_raw(const std::vector<uint8_t>& data, int level);
