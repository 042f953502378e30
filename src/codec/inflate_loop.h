// The decoder's inside: what the stream (inflate.cc) gives the loops that
// decode a block's codes, the rule every loop keeps about the input it
// takes, and the two functions each configuration implements. Internal to
// the codec.
//
// The build links one configuration (see the codec libraries in
// CMakeLists.txt, and the source lists in cmake/sources.cmake):
// - the exact path alone (exact_loop.cc): every code one at a time from the
//   exact tables, a byte pulled whenever bits run short. The others are held
//   to it;
// - the compact fast path of 32-bit targets, the Windows stub's and the
//   i686 console stub's (compact_loop.cc): a 32-bit loop on the same tables,
//   the exact path near the buffer's end;
// - the wide fast path, the console build's (wide_block.cc, wide_loop.cc,
//   fast_table.cc, wide_code_lengths.cc): a 64-bit loop on tables of its
//   own, and one for a dynamic block's code lengths.
// All are one decoder as far as anyone outside can tell: the same output,
// the same results, the same input consumed.
#pragma once

#include <cstdint>

#include "codec/code_table.h"
#include "codec/inflate.h"
// The window's layout, which the build's Inflater has (inflate.h).
#if defined(TOVRIN_WINDOWS_PROFILE)
#include "codec/ring_window.h"
#else
#include "codec/flat_window.h"
#endif

constexpr uint32_t WINDOW_SIZE = INFLATE_WINDOW_SIZE;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint32_t MAX_MATCH = 258;
inline constexpr uint16_t BIT_MASK[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                          0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// A step's result while the block goes on; the others are InflateResults.
constexpr int KEEP_GOING = -1;

// Base values and extra-bit counts of the length symbols 257..287 and the
// distance symbols 0..29 (inflate.cc).
extern const uint16_t LENGTH_BASE[31];
extern const uint16_t LENGTH_EXTRA[31];
extern const uint16_t DISTANCE_BASE[30];
extern const uint16_t DISTANCE_EXTRA[30];

// ---- Bit input: bits are taken from the stream lowest first.

// Asks the source for bytes, one at a time, until `n` bits (16 at most) are
// held. False once the source has run dry (INFLATE_CUT_SHORT).
bool need_bits(Inflater& d, unsigned n);

inline void drop_bits(Inflater& d, unsigned n) {
  d.bit_buffer >>= n;
  d.bit_count -= n;
}

// ---- The window
//
// The decoded bytes go into d.window up to BUFFER_END, where it is drained.
// A ring window (the Windows stub's, ring_window.h) then starts again at 0,
// and a match that reaches before its start takes bytes from its end. The
// console build's buffer (flat_window.h) keeps the last WINDOW_SIZE bytes by
// moving them to its front, so a match always lies in one piece before the
// output, and one that reaches before the stream's start is an error. Each
// layout gives:
// - start_window and finish_window, at a stream's start and end;
// - drain_full_buffer, when the buffer is full at `pos` (BUFFER_END),
//   returning the new write position;
// - match_source, where a match `distance` back from `pos` starts;
// - distance_too_far, whether a distance reaches before the stream's first
//   byte where the layout refuses it.

constexpr uint32_t BUFFER_END = INFLATE_BUFFER_SIZE;

// Puts a byte at `pos`, draining the window when it fills. Returns the new
// write position.
inline uint32_t put_byte(Inflater& d, uint32_t pos, uint8_t byte) {
  d.window[pos++] = byte;
  if (pos == BUFFER_END) pos = drain_full_buffer(d, pos);
  return pos;
}

inline void put_window_byte(Inflater& d, uint8_t byte) { d.window_pos = put_byte(d, d.window_pos, byte); }

// Copies `length` bytes from `distance` back to `pos`, draining the window
// where the copy reaches its end. In a ring window a distance beyond what
// this stream has produced reads what the window holds there; the console
// build's callers refuse it first (distance_too_far). Returns the new write
// position.
uint32_t copy_match(Inflater& d, uint32_t pos, uint32_t distance, uint32_t length);

// ---- The same input consumed
//
// Every configuration takes from the source exactly the bytes the exact path
// takes, and asks an exhausted source exactly as often. The exact path asks
// for a byte only when its next step needs more bits than it holds (a
// table's first level, a sub-table, extra bits, a header field), so how far
// it reads ahead is fixed by the layout build_code_table gives the exact
// tables at the widths inflate.cc asks for: at the end of a well-formed
// stream, at most one byte past its last bit, for the lookup of its last
// code. An exhausted source repeats its last byte for that one pull; a
// second pull ends the stream as cut short.
//
// The stub needs it twice over. A fast loop leaves mid-block, near the end
// of the source's buffer or at a code it leaves to the exact path, and the
// exact path goes on from the bits and bytes it is left: they must be what
// it would hold had it decoded everything itself. And the source is shared
// with the walker: once a stream ends, the walker reads the next record
// from wherever the decoder's refills left the archive's file.
//
// Without it, a loop that read one byte further would refill once more at
// a buffer's end, leaving the file elsewhere than the other configurations
// leave it, or would fail as cut short a stream whose last look-ahead they
// accept: the Windows stub and the console build would extract the same
// archive differently. The tests and the fuzzer hold every configuration to
// a reference decoder on the bytes taken and the pulls of an exhausted source.
//
// A loop that reads ahead on its own keeps the rule by working out how far
// the exact path would have looked and handing the rest back on leaving:
// the compact loop from the exact tables it shares (compact_loop.cc), the
// wide loop from a figure its table entries carry (fast_table.h).
//
// hand_back leaves the bits and bytes as the exact path would hold them,
// having consumed what `held` leaves of `bits` and looked `reach` bits past
// that: whole bytes up to the reach, counted from the byte boundary below
// the consumed bits. The rest goes back to the source's buffer, which `in`
// points into.
template <typename Bits>
void hand_back(Inflater& d, const uint8_t* in, Bits bits, unsigned held, unsigned reach) {
  InflateSource& source = *d.source;
  const unsigned partial = (0u - held) & 7;
  const unsigned exact_held = ((partial + reach + 7) & ~7u) - partial;
  in -= (held - exact_held) >> 3;
  d.bit_buffer = static_cast<uint32_t>(bits & ((Bits{1} << exact_held) - 1));
  d.bit_count = exact_held;
  if (in > source.next) d.input_byte = in[-1];
  source.avail -= static_cast<uint32_t>(in - source.next);
  source.next = in;
}

// ---- What each configuration implements

// A fixed or dynamic block's codes, as its header gives them.
struct HuffmanBlock {
  const uint16_t* literal_lengths;
  int literal_count;
  const uint16_t* distance_lengths;
  int distance_count;
  // The exact tables' first-level widths.
  int literal_bits;
  int distance_bits;
  // What an incomplete distance code counts as: TABLE_COMPLETE for the fixed
  // code, which is incomplete and the only code that may be.
  TableResult incomplete_distances;
};

// Builds the block's tables and decodes its codes into the window, through
// the end-of-block code. Returns INFLATE_OK or the cause of the failure; the
// block's tables are released either way.
InflateResult decode_huffman_block(Inflater& d, const HuffmanBlock& block);

// What read_code_lengths_quickly returns when it leaves the lengths to the
// exact path.
constexpr int LENGTHS_NOT_READ = -2;
// Reads a dynamic block's `total` code lengths with the code-length code
// `table` of first-level width `width`, if this configuration has a quicker
// way than the exact path and the source's buffer holds enough. Returns
// KEEP_GOING once all are read, INFLATE_REPEAT_PAST_END, or LENGTHS_NOT_READ
// having read nothing.
int read_code_lengths_quickly(Inflater& d, CodeTable table, int width, uint16_t* lengths, int total);
