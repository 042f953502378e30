// The LZMA decoder under test as the stub feeds it, and liblzma beside it:
// as the encoder of test streams and as the oracle that decodes them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lzma_decode.h"

using Bytes = std::vector<uint8_t>;

struct LzmaOutcome {
  UnlzmaResult result;
  Bytes output;
};

// Decodes ZIP method 14 data (header and stream) of an entry of `size`
// bytes: from refills of `piece` bytes of an exact-size copy, into a window
// of exactly the size the stub allocates, both on the heap, so that
// AddressSanitizer sees any access past either.
LzmaOutcome unlzma_data(const Bytes& data, uint32_t size, bool end_marker, size_t piece = 2048);

// The same through a decoder and a block that the caller keeps from entry to
// entry, as each thread of the stub keeps its own: the window is the front
// of the block, which grows when an entry needs more and is never cleared.
struct KeptLzmaDecoder {
  LzmaDecoder decoder;
  Bytes block;
};
LzmaOutcome unlzma_data(KeptLzmaDecoder& kept, const Bytes& data, uint32_t size, bool end_marker);

// liblzma's LZMA1 encoder at `preset`, as mksfx uses it, with lc, lp, pb
// and the dictionary of `properties` where given: method 14 data ending
// with the end marker.
Bytes liblzma_zip_data(const Bytes& input, uint32_t preset, const LzmaProperties* properties = nullptr);

// liblzma's decoder on method 14 data, told the size and that an end
// marker may follow it: whether it takes the data, all of it, and what it
// decodes.
struct OracleOutcome {
  bool ok;
  Bytes output;
};
OracleOutcome liblzma_decode(const Bytes& data, uint32_t size);
