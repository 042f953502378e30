// Raw Deflate decoding (stored, fixed and dynamic Huffman blocks) into a
// 32 KiB sliding window. The decoder is a component of its own: all its state
// is one Inflater, and it meets the world only through an InflateSource,
// which it asks for compressed bytes, and an InflateSink, which takes the
// decoded bytes whenever the window fills and at the end of the stream.
// Either may unwind instead of returning (a read error, an abort): the
// decoder holds nothing that needs releasing, so the caller's resume point
// can simply take over.
#pragma once

#include <cstdint>

// What inflate_stream returns.
enum InflateResult {
  // The final block ended with its end-of-block code.
  INFLATE_OK = 0,
  // LEN/NLEN mismatch, HLIT > 286 or HDIST > 30, a repeat that runs past the
  // lengths, an incomplete code, an invalid code met while decoding, a code
  // with no symbols read, or input that ran dry.
  INFLATE_BAD_DATA = 1,
  // Block type 3, or an over-subscribed code.
  INFLATE_BAD_BLOCK = 2,
};

constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;

struct InflateSource {
  const uint8_t* next;
  uint32_t avail;
  // Called when avail is 0: makes further bytes available at next and avail
  // and returns true, or returns false when the stream's bytes are exhausted.
  bool (*refill)(InflateSource& source);
};

struct InflateSink {
  // Takes `count` decoded bytes, 1 to INFLATE_WINDOW_SIZE of them.
  void (*take)(InflateSink& sink, const uint8_t* bytes, uint32_t count);
};

// One slot of a Huffman lookup table. `value` is a literal, a symbol, a base
// length or distance, or for a link the index of the next-level table.
struct CodeEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};

// Table space, as the most any code can take with the builders' layouts.
//
// The exact path's tables (first levels of 9 bits for literal/length codes
// and 6 for distance codes, further levels at multiples of that width, each
// only as wide as the codes below it need): a literal/length code of at most
// 286 symbols with a 9-bit first level has two levels, laid out as zlib's
// inflate lays them, so zlib's figure for it holds: 852 slots. A distance
// code of 30 symbols with a 6-bit first level has up to three levels here;
// tools/table_bound.cc goes through every complete code of up to 30 symbols
// and finds at most 154.
//
// The wide fast path's tables (first levels of 11 and 8 bits, one level of
// sub-tables as wide as their codes need): the literal/length layout is
// zlib's again, whose figure for 288 symbols, 11 bits and 15-bit codes is
// 2342; for distance codes table_bound finds 400.
//
// Incomplete codes are built only when they fit one table of the exact
// path's width, which is less. A block's code-length table is released before
// its literal/length table is built, so the larger pair of bounds is all that
// is ever held at once; slot 0 stands for "no table".
constexpr uint32_t ENOUGH_LITERAL_SLOTS = 852;
constexpr uint32_t ENOUGH_DISTANCE_SLOTS = 154;
constexpr uint32_t ENOUGH_FAST_LITERAL_SLOTS = 2342;
constexpr uint32_t ENOUGH_FAST_DISTANCE_SLOTS = 400;
constexpr uint32_t INFLATE_TABLE_SLOTS =
    1 + (ENOUGH_FAST_LITERAL_SLOTS + ENOUGH_FAST_DISTANCE_SLOTS > ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS
             ? ENOUGH_FAST_LITERAL_SLOTS + ENOUGH_FAST_DISTANCE_SLOTS
             : ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS);

// A slot holds an exact path's entry, or a wide fast path's packed one.
union TableSlot {
  CodeEntry code;
  uint32_t fast;
};

// Past the window's end the wide fast path may write what one of its rounds
// decodes (a few literals and a longest match) and the spill of a word copy,
// before it drains the window and moves the excess to the front.
constexpr uint32_t INFLATE_WINDOW_SLACK = 320;

struct Inflater {
  // The current stream's source and sink (set by inflate_stream).
  InflateSource* source;
  InflateSink* sink;
  // Input bits fetched but not yet consumed; the next bit is bit 0.
  uint32_t bit_buffer;
  uint32_t bit_count;
  // Where the next decoded byte goes in window.
  uint32_t window_pos;
  // Pulls from the exhausted source in this stream.
  uint32_t dry_pulls;
  // The last byte the source delivered: an exhausted source repeats it. It
  // carries over from stream to stream, as the window does.
  uint8_t input_byte;
  // The fill mark of `tables`; the current block's tables lie below it.
  uint32_t tables_used;
  TableSlot tables[INFLATE_TABLE_SLOTS];
  // Never cleared between streams: a distance that reaches before a stream's
  // start reads what earlier streams left there (zeros where none wrote).
  // The slack behind it is the wide fast path's (see INFLATE_WINDOW_SLACK).
  uint8_t window[INFLATE_WINDOW_SIZE + INFLATE_WINDOW_SLACK];
};

// Decodes one complete stream from `source` into `sink`. On INFLATE_OK every
// decoded byte has been given to the sink; on an error the bytes decoded
// since the window was last drained are not.
InflateResult inflate_stream(Inflater& inflater, InflateSource& source, InflateSink& sink);
