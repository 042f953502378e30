// Raw Deflate decoding (stored, fixed and dynamic Huffman blocks) into a
// buffer of its own: in the Windows stub a 32 KiB sliding window, in the
// console build a larger buffer whose last 32 KiB move to its front each time
// it is drained (see INFLATE_BUFFER_SIZE). The decoder is a component of its
// own: all its state is one Inflater, and it meets the world only through an
// InflateSource, which it asks for compressed bytes, and an InflateSink,
// which takes the decoded bytes whenever the buffer fills and at the end of
// the stream.
// Either may unwind instead of returning (a read error, an abort): the
// decoder holds nothing that needs releasing, so the caller's resume point
// can simply take over.
#pragma once

#include <cstdint>

// What inflate_stream returns: INFLATE_OK, or the cause that ended the
// stream, one for each way a stream can fail (as a decoder written for
// clarity numbers its error returns). The engine only asks whether a stream
// came out whole; the causes are for the tests and for anyone reading why.
enum InflateResult {
  INFLATE_OK = 0,
  // The source was asked again after the one look-ahead past a stream's end
  // that its last code may take, or at all inside a stored block.
  INFLATE_CUT_SHORT = 1,
  // Block type 3.
  INFLATE_BAD_BLOCK_TYPE = 2,
  // A stored block whose NLEN is not the one's complement of its LEN.
  INFLATE_STORED_LENGTH_MISMATCH = 3,
  // A dynamic block with HLIT above 286 or HDIST above 30.
  INFLATE_TOO_MANY_CODES = 4,
  // A code-length repeat (16, 17 or 18) that runs past the block's last length.
  INFLATE_REPEAT_PAST_END = 5,
  // A code whose lengths leave bit patterns unused, which only the fixed
  // distance code may.
  INFLATE_INCOMPLETE_CODE = 6,
  // A code whose lengths ask for more codes than there are bit patterns.
  INFLATE_OVERSUBSCRIBED_CODE = 7,
  // Bits that are no symbol's code: an unused pattern of the fixed distance
  // code, length symbols 286 and 287, or anything read with a code that has
  // no symbols (a length in a block without distance codes).
  INFLATE_INVALID_CODE = 8,
  // A code's tables would not fit the table space. The bounds below rule it
  // out; a wrong bound shows as this instead of a write past the tables.
  INFLATE_NO_TABLE_ROOM = 9,
  // A distance that reaches before the stream's first byte ("too far back"):
  // the console build's decoder keeps each stream to its own bytes. The
  // Windows stub's reads what its window holds there instead.
  INFLATE_TOO_FAR_BACK = 10,
};

// The Windows stub's profile (TOVRIN_WINDOWS_PROFILE) decodes
// into a 32 KiB window that wraps around and is never cleared, as it always
// has, with no room to spare for more. Everywhere else the decoder writes
// ahead into a larger buffer, so that a match never meets the window's end
// nor wraps, and a distance before the stream's start is an error.
#if defined(TOVRIN_WINDOWS_PROFILE)
constexpr bool INFLATE_RING_WINDOW = true;
#else
constexpr bool INFLATE_RING_WINDOW = false;
#endif

// The farthest a distance reaches, and what the decoder keeps of the bytes
// already drained.
constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;
// The console build's buffer: 256 KiB per decoder, which each worker has one
// of. Draining it moves the last 32 KiB to its front, an eighth of what was
// decoded since the last drain at most; a larger one would save little of
// that but leave the processor's second-level cache, which the sink's CRC and
// write read it from.
constexpr uint32_t INFLATE_BUFFER_SIZE = INFLATE_RING_WINDOW ? INFLATE_WINDOW_SIZE : 256 * 1024;

struct InflateSource {
  const uint8_t* next;
  uint32_t avail;
  // Called when avail is 0: makes further bytes available at next and avail
  // and returns true, or returns false when the stream's bytes are exhausted.
  bool (*refill)(InflateSource& source);
};

struct InflateSink {
  // Takes `count` decoded bytes, 1 to INFLATE_TAKE_MOST of them.
  void (*take)(InflateSink& sink, const uint8_t* bytes, uint32_t count);
};

// One slot of a Huffman lookup table. `value` is a literal, a symbol, a base
// length or distance, or for a link the index of the next-level table.
struct CodeEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};

// Table space, as the most any code can take with the builders' layouts;
// each builder pins its bounds and says how they were found (code_table.cc,
// fast_table.cc), and tools/build/table_bound.cc finds them again in the tests.
// A block's code-length table is released before its literal/length table is
// built, so the larger pair of literal/length and distance bounds is all that
// is ever held at once; slot 0 stands for "no table".
constexpr uint32_t ENOUGH_CODE_LENGTH_SLOTS = 128;
constexpr uint32_t ENOUGH_LITERAL_SLOTS = 852;
constexpr uint32_t ENOUGH_DISTANCE_SLOTS = 154;
constexpr uint32_t ENOUGH_FAST_LITERAL_SLOTS = 2342;
constexpr uint32_t ENOUGH_FAST_DISTANCE_SLOTS = 400;
constexpr uint32_t INFLATE_TABLE_SLOTS =
    1 + (ENOUGH_FAST_LITERAL_SLOTS + ENOUGH_FAST_DISTANCE_SLOTS > ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS
             ? ENOUGH_FAST_LITERAL_SLOTS + ENOUGH_FAST_DISTANCE_SLOTS
             : ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS);

// Past those, the buffer's builds keep the wide fast path's tables of the
// fixed code, built at the first fixed block and the same for every other:
// first levels of 11 and 8 bits hold its codes without sub-tables.
constexpr uint32_t FIXED_FAST_TABLE_SLOTS = INFLATE_RING_WINDOW ? 0 : (1u << 11) + (1u << 8);
// A slot holds an exact path's entry, or a wide fast path's packed one.
union TableSlot {
  CodeEntry code;
  uint32_t fast;
};

// Past the buffer's end the wide fast path may write what one of its rounds
// decodes (a few literals and a longest match) and the spill of a word copy,
// before it drains the buffer and moves the last 32 KiB and the excess to the
// front.
constexpr uint32_t INFLATE_WINDOW_SLACK = 320;

// The most the sink is given at once: a window in the Windows stub; in the
// console build the first drain of a stream gives a whole buffer, each later
// one what was decoded past the 32 KiB kept at the front.
constexpr uint32_t INFLATE_TAKE_MOST = INFLATE_BUFFER_SIZE;

struct Inflater {
  // The current stream's source and sink (set by inflate_stream).
  InflateSource* source;
  InflateSink* sink;
  // Input bits fetched but not yet consumed; the next bit is bit 0.
  uint32_t bit_buffer;
  uint32_t bit_count;
  // Where the next decoded byte goes in window.
  uint32_t window_pos;
#if !defined(TOVRIN_WINDOWS_PROFILE)
  // Where the bytes not yet given to the sink start in window.
  uint32_t window_drained;
#endif
  // Pulls from the exhausted source in this stream.
  uint32_t dry_pulls;
  // The last byte the source delivered: an exhausted source repeats it. It
  // carries over from stream to stream, as the window does.
  uint8_t input_byte;
  // The fill mark of `tables`; the current block's tables lie below it.
  uint32_t tables_used;
#if !defined(TOVRIN_WINDOWS_PROFILE)
  // Whether the fixed code's fast tables are built, at INFLATE_TABLE_SLOTS.
  bool fixed_tables_built;
#endif
  TableSlot tables[INFLATE_TABLE_SLOTS + FIXED_FAST_TABLE_SLOTS];
  // A ring window is never cleared between streams: a distance that reaches
  // before a stream's start reads what earlier streams left there (zeros
  // where none wrote). The slack behind the buffer is the wide fast path's
  // (see INFLATE_WINDOW_SLACK).
  uint8_t window[INFLATE_BUFFER_SIZE + INFLATE_WINDOW_SLACK];
};

// Decodes one complete stream from `source` into `sink`. On INFLATE_OK every
// decoded byte has been given to the sink; on an error the bytes decoded
// since the buffer was last drained are not. The buffer is drained when it
// fills, whichever configuration decodes: the sink sees the same pieces.
InflateResult inflate_stream(Inflater& inflater, InflateSource& source, InflateSink& sink);
