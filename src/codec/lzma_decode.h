// LZMA decoding, as ZIP's method 14 carries it: a header of the encoder's
// version (2 bytes), the size of the properties (2 bytes, always 5) and the
// properties (lc, lp and pb packed in one byte, then a 4-byte dictionary
// size), followed by the range-coded stream. Like the Deflate decoder
// (inflate.h) it meets the world only through an InflateSource and an
// InflateSink, either of which may unwind; all its state is one LzmaDecoder,
// and its dictionary is a block of memory that the caller allocates.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

// What read_lzma_header and unlzma_stream return: UNLZMA_OK, or the one
// cause that ended the stream. The engine only asks whether an entry came out
// whole, and tells a dictionary over the limit apart.
enum UnlzmaResult {
  UNLZMA_OK = 0,
  // The source ran dry inside the header or the stream.
  UNLZMA_CUT_SHORT = 1,
  // A properties size other than 5.
  UNLZMA_BAD_HEADER = 2,
  // A first property byte of 225 or more: no lc, lp and pb give it.
  UNLZMA_BAD_PROPERTIES = 3,
  // lc + lp above LZMA_LITERAL_BITS_MAX.
  UNLZMA_LITERAL_BITS_TOO_WIDE = 4,
  // A dictionary above LZMA_DICTIONARY_LIMIT.
  UNLZMA_DICTIONARY_TOO_LARGE = 5,
  // The range coder's first byte is not 0.
  UNLZMA_BAD_START = 6,
  // A match reaching before the stream's first byte or beyond the
  // dictionary, or a repeated match before any byte.
  UNLZMA_DISTANCE_TOO_FAR = 7,
  // The stream goes on past the entry's size.
  UNLZMA_PAST_SIZE = 8,
  // An end marker before the entry's size is reached.
  UNLZMA_EARLY_END = 9,
  // The range coder ends with bits that no encoder leaves.
  UNLZMA_UNCLEAN_END = 10,
  // Bytes follow the stream's end.
  UNLZMA_DATA_AFTER_END = 11,
};

// A stream's bytes are counted in 64 bits, and in the Windows stub's
// configuration, built for size (TOVRIN_WINDOWS_PROFILE), in 32: its entries
// are all below 4 GiB.
#ifdef TOVRIN_WINDOWS_PROFILE
using LzmaCount = uint32_t;
#else
using LzmaCount = uint64_t;
#endif

constexpr uint32_t LZMA_ZIP_HEADER_SIZE = 9;
constexpr uint16_t LZMA_PROPERTIES_SIZE = 5;
// Where an entry asks for more, the stub refuses it rather than take that
// much memory: 64 MiB is the largest dictionary of the usual presets, and
// what mksfx writes at most.
constexpr uint32_t LZMA_DICTIONARY_LIMIT = 64u << 20;
// A smaller dictionary in the header counts as this much, as encoders take it.
constexpr uint32_t LZMA_DICTIONARY_MIN = 4096;
// lc + lp at most, as the common decoders take it: the literal
// probabilities then have a fixed room (LZMA_LITERAL_CODER_SIZE << 4).
constexpr unsigned LZMA_LITERAL_BITS_MAX = 4;

constexpr unsigned LZMA_STATES = 12;
constexpr unsigned LZMA_POSITION_BITS_MAX = 4;
constexpr unsigned LZMA_POSITION_STATES_MAX = 1u << LZMA_POSITION_BITS_MAX;
// The distance slot's tree is chosen by the length: 2, 3, 4, 5 and more.
constexpr unsigned LZMA_LENGTH_STATES = 4;
constexpr unsigned LZMA_DISTANCE_SLOT_BITS = 6;
// Slots from here on code their low bits directly and through the align tree.
constexpr unsigned LZMA_END_SLOT_INDEX = 14;
constexpr unsigned LZMA_FULL_DISTANCES = 1u << (LZMA_END_SLOT_INDEX >> 1);
constexpr unsigned LZMA_ALIGN_BITS = 4;
constexpr unsigned LZMA_LENGTH_LOW_BITS = 3;
constexpr unsigned LZMA_LENGTH_MID_BITS = 3;
constexpr unsigned LZMA_LENGTH_HIGH_BITS = 8;
constexpr unsigned LZMA_LITERAL_CODER_SIZE = 0x300;

struct LzmaProperties {
  uint8_t lc;  // literal context: high bits of the byte before
  uint8_t lp;  // literal position: low bits of the position
  uint8_t pb;  // position bits of the match and length coders
  uint32_t dictionary_size;
};

// A bit tree of n bits uses its entries 1 to 2^n - 1: entry 0 stays unused.
struct LzmaLengthCoder {
  uint16_t choice;
  uint16_t choice2;
  uint16_t low[LZMA_POSITION_STATES_MAX][1u << LZMA_LENGTH_LOW_BITS];
  uint16_t mid[LZMA_POSITION_STATES_MAX][1u << LZMA_LENGTH_MID_BITS];
  uint16_t high[1u << LZMA_LENGTH_HIGH_BITS];
};

// Every probability of the model, 11 bits each.
struct LzmaProbabilities {
  uint16_t is_match[LZMA_STATES][LZMA_POSITION_STATES_MAX];
  uint16_t is_rep[LZMA_STATES];
  uint16_t is_rep0[LZMA_STATES];
  uint16_t is_rep1[LZMA_STATES];
  uint16_t is_rep2[LZMA_STATES];
  uint16_t is_rep0_long[LZMA_STATES][LZMA_POSITION_STATES_MAX];
  uint16_t distance_slot[LZMA_LENGTH_STATES][1u << LZMA_DISTANCE_SLOT_BITS];
  // The reverse trees of slots 4 to 13, one behind the other; slot 4's
  // begins at 0, so that its entry 1 is the array's 1.
  uint16_t distance_special[1 + LZMA_FULL_DISTANCES - LZMA_END_SLOT_INDEX];
  uint16_t align[1u << LZMA_ALIGN_BITS];
  LzmaLengthCoder match_length;
  LzmaLengthCoder rep_length;
  // Last, since only LZMA_LITERAL_CODER_SIZE << (lc + lp) are used.
  uint16_t literal[LZMA_LITERAL_CODER_SIZE << LZMA_LITERAL_BITS_MAX];
};

struct LzmaDecoder {
  // The current stream's source (set by unlzma_stream), which the range
  // coder refills from; the sink is passed down the calls that give to it.
  InflateSource* source;
  // Bytes asked of the exhausted source, each taken as 0; any is a stream
  // cut short.
  uint32_t dry_pulls;
  LzmaProbabilities probabilities;
};

// One entry's stream, and the dictionary it is decoded into.
struct LzmaStream {
  LzmaProperties properties;
  // The entry's uncompressed size: the stream ends there, with the end
  // marker where end_marker asks for it (ZIP's flag bit 1) and where it
  // does not, with or without one. Past 4 GiB in a ZIP64 archive.
  LzmaCount size;
  bool end_marker;
  // At least lzma_window_size bytes; matches reach no further than it holds.
  uint8_t* window;
  uint32_t window_size;
};

// Takes the LZMA_ZIP_HEADER_SIZE bytes of the header from `source`.
UnlzmaResult read_lzma_header(InflateSource& source, LzmaProperties& properties);

// The dictionary a stream of `size` bytes needs: its own, no larger than the
// stream, and at least a byte.
uint32_t lzma_window_size(const LzmaProperties& properties, LzmaCount size);

// Decodes the stream behind the header. On UNLZMA_OK every byte has been
// given to the sink in pieces of at most INFLATE_WINDOW_SIZE bytes, and the
// source has been read to its end; on an error the bytes decoded since the
// sink was last given any are not.
UnlzmaResult unlzma_stream(LzmaDecoder& decoder, const LzmaStream& stream, InflateSource& source, InflateSink& sink);
