// The wide path's reading of a dynamic block's code lengths: the exact
// path's (inflate.cc), but straight from the source's buffer, a refill of
// the 64-bit buffer at a time.
#include "codec/code_lengths.h"
#include "codec/inflate_loop.h"
#include "codec/wide_loop.h"

namespace {

// The most bits a code length takes: 7 of code and 7 extra.
constexpr uint32_t MOST_LENGTH_BITS = 14;

}  // namespace

// Entry:
//   - the source's buffer holds `total` lengths' worth of bits past what a
//     refill may hold, and a word; with less, nothing is read;
//   - at most 23 bits held, as the exact path holds them.
// Return:
//   - KEEP_GOING with every length read, or INFLATE_REPEAT_PAST_END;
//   - the bits held and the source's buffer are what the exact path would
//     hold at the same point: the loop tracks how far it would have looked
//     (see "The same input consumed" in inflate_loop.h).
int read_code_lengths_quickly(Inflater& d, CodeTable table, int width, uint16_t* lengths, int total) {
  if (d.source->avail < (static_cast<uint32_t>(total) * MOST_LENGTH_BITS + BITBUF_BITS - 1) / 8 + sizeof(BitBuffer))
    return LENGTHS_NOT_READ;
  const uint8_t* in = d.source->next;
  BitBuffer bits = d.bit_buffer;
  unsigned held = d.bit_count;
  // Bits consumed and looked at, from the first bit held on entry.
  unsigned consumed = 0, look = held;
  const TableSlot* const slots = d.tables + table;
  const BitBuffer mask = BIT_MASK[width];
  int result = KEEP_GOING, previous = 0;
  for (int i = 0; i < total;) {
    if (held < MOST_LENGTH_BITS) {
      bits |= load_bits(in) << held;
      in += (REFILL_BITS - held + 7) >> 3;
      held += ((REFILL_BITS - held + 7) >> 3) * 8;
    }
    if (consumed + width > look) look = consumed + width;
    const CodeEntry e = slots[bits & mask].code;
    bits >>= e.bits;
    held -= e.bits;
    consumed += e.bits;
    const int v = e.value;
    if (v < FIRST_REPEAT_SYMBOL) {
      lengths[i++] = static_cast<uint16_t>(v);
      previous = v;
      continue;
    }
    const unsigned extra = repeat_extra_bits(v);
    const uint32_t value = static_cast<uint32_t>(bits & BIT_MASK[extra]);
    bits >>= extra;
    held -= extra;
    consumed += extra;
    if (consumed > look) look = consumed;
    result = put_repeat(lengths, i, total, v, value, previous);
    if (result != KEEP_GOING) break;
  }
  hand_back(d, in, bits, held, look - consumed);
  return result;
}
