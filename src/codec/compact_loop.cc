// The compact fast path, the Windows stub's: a loop with a 32-bit bit buffer
// on the exact path's tables, filled a word at a time straight from the
// source's buffer, so no pull per byte and no call per literal. The wide
// path costs several kilobytes of code, which the stub, whose every byte
// each self-extractor carries, has no room for. Whatever the loop cannot
// finish goes to the exact path (exact_codes.h).
#include "codec/byte_order.h"
#include "codec/exact_codes.h"
#include "codec/inflate_loop.h"

namespace {

// A refill leaves at least 24 bits: a literal/length code and its extra bits
// (15 + 5) take one, a distance code (15) another, its extra bits (13) a
// third; each advances at most 3 bytes after loading 4.
constexpr uint32_t COMPACT_MARGIN = 3 * 3 + 4;

// Decodes literals and matches until the source's buffer is down to its
// margin or a code it leaves to the exact path: the end of the block or an
// invalid code.
//
// Entry:
//   - source.avail >= COMPACT_MARGIN;
//   - the block has a distance code whose first level is at most a bit wider
//     than the literal/length code's (see below);
//   - the bits held are the exact path's between two codes (at most 23).
// Return:
//   - every code decoded has gone to the window, drained as it filled;
//   - the bits held and the source's buffer are what the exact path would
//     hold after the last code decoded; the code it stopped at is untouched;
//   - nothing has failed: a failure is the exact path's to find, a distance
//     too far back too, which the loop leaves untouched with its length.
//
// The input consumed (see inflate_loop.h): between two codes the exact path
// holds what the next code's first lookup asks for, unless it held more on
// entry. No lookup of the codes before reaches further, as long as the
// distance code's first level is at most a bit wider than the literal/length
// code's, since a distance code is always followed by a literal/length code.
// So on leaving, only the look-ahead held on entry needs handing back.
void decode_codes_compact(Inflater& d, const ExactCodes& codes) {
  InflateSource& source = *d.source;
  const TableSlot* const t = d.tables;
  const CodeTable literals = codes.literals, distances = codes.distances;
  const uint8_t* in = source.next;
  const uint8_t* const in_start = in;
  const uint8_t* const in_limit = in + source.avail - COMPACT_MARGIN;
  uint32_t bits = d.bit_buffer;
  unsigned held = d.bit_count;
  uint32_t pos = d.window_pos;
  const uint32_t literal_mask = BIT_MASK[codes.literal_bits];
  const uint32_t distance_mask = BIT_MASK[codes.distance_bits];
  // Bits above `held` are the stream's next bits or zero, so OR-ing the same
  // bytes in again changes nothing.
#define COMPACT_REFILL()           \
  do {                             \
    bits |= load_le32(in) << held; \
    in += (31 - held) >> 3;        \
    held |= 24;                    \
  } while (0)
  while (in <= in_limit) {
    COMPACT_REFILL();
    CodeEntry e = t[literals + (bits & literal_mask)].code;
    // Bits the code takes so far: a literal/length table has two levels at
    // most, and nothing is dropped until the code is known to be whole.
    unsigned taken = 0;
    if (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) break;
      taken = e.bits;
      e = t[e.value + ((bits >> taken) & BIT_MASK[e.op - OP_LITERAL])].code;
      if (e.op > OP_LITERAL) break;
    }
    taken += e.bits;
    if (e.op == OP_LITERAL) {
      bits >>= taken;
      held -= taken;
      pos = put_byte(d, pos, static_cast<uint8_t>(e.value));
      continue;
    }
    if (e.op == OP_END_OF_BLOCK) break;
    // A length: where it starts is kept in case its distance code is invalid
    // or its distance too far back.
    const uint32_t match_bits = bits;
    const unsigned match_held = held;
    const uint8_t* const match_in = in;
    uint32_t length = e.value + ((bits >> taken) & BIT_MASK[e.op]);
    taken += e.op;
    bits >>= taken;
    held -= taken;
    COMPACT_REFILL();
    e = t[distances + (bits & distance_mask)].code;
    while (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) {
        bits = match_bits;
        held = match_held;
        in = match_in;
        goto leave;
      }
      bits >>= e.bits;
      held -= e.bits;
      e = t[e.value + (bits & BIT_MASK[e.op - OP_LITERAL])].code;
    }
    bits >>= e.bits;
    held -= e.bits;
    COMPACT_REFILL();
    const uint32_t distance = e.value + (bits & BIT_MASK[e.op]);
    if (distance_too_far(pos, distance)) {
      bits = match_bits;
      held = match_held;
      in = match_in;
      goto leave;
    }
    bits >>= e.op;
    held -= e.op;
    if (distance <= pos && length < BUFFER_END - pos) {
      // Within the window, short of its end: byte by byte, as an overlapping
      // source must go, three at a time.
      uint8_t* to = d.window + pos;
      const uint8_t* from = to - distance;
      pos += length;
      do {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to += 3;
        from += 3;
        length -= 3;
      } while (length > 2);
      if (length > 0) to[0] = from[0];
      if (length > 1) to[1] = from[1];
    } else {
      pos = copy_match(d, pos, distance, length);
    }
  }
#undef COMPACT_REFILL
leave:
  d.window_pos = pos;
  // The look-ahead held on entry, past the bits consumed since.
  const uint32_t advanced = static_cast<uint32_t>(in - in_start);
  const unsigned ahead = advanced < 4 && held > 8 * advanced ? held - 8 * advanced : 0;
  hand_back(d, in, bits, held, ahead);
}

}  // namespace

InflateResult decode_huffman_block(Inflater& d, const HuffmanBlock& block) {
  const uint32_t mark = table_mark(d);
  ExactCodes codes;
  int result = build_exact_codes(d, block, codes);
  if (result == INFLATE_OK) {
    // The loop's rule about the input it takes holds for these widths only.
    const bool compact = codes.distances != NO_TABLE && codes.distance_bits <= codes.literal_bits + 1;
    do {
      if (compact && d.source->avail >= COMPACT_MARGIN) decode_codes_compact(d, codes);
      result = decode_one_exact_code(d, codes);
    } while (result == KEEP_GOING);
  }
  release_tables(d, mark);
  return static_cast<InflateResult>(result);
}

// The exact path reads the code lengths: a loop of its own for them would
// cost the stub more bytes than it saves time.
int read_code_lengths_quickly(Inflater&, CodeTable, int, uint16_t*, int) { return LENGTHS_NOT_READ; }
