// Multi-level lookup tables for canonical Huffman codes: the exact path's
// builder, and what both builders share.
//
// Format notes. A first-level table is indexed by the next W bits of the
// stream (first bit in bit 0, so codes are stored bit-reversed). A code longer
// than W continues through a link slot into a sub-table indexed by the bits
// after those W; sub-tables sit at multiples of W bits and are only as wide as
// the codes below them need. The widths matter beyond speed: how many bits the
// decoder asks for before it has resolved a code decides how far it reads
// ahead of a stream's end, which every configuration keeps to (see "The same
// input consumed" in inflate_loop.h).
//
// All tables of the current block lie one after another in the decoder's
// table space, so a block's tables are released by moving the fill mark back.
#include "codec/code_table.h"

#include <cstring>

namespace {

CodeTable allocate_table(Inflater& d, uint32_t slots) {
  CodeTable table = reserve_table(d, slots);
  if (table != NO_TABLE) memset(static_cast<void*>(d.tables + table), 0, slots * sizeof(TableSlot));
  return table;
}

}  // namespace

CodeTable reserve_table(Inflater& d, uint32_t slots) {
  if (d.tables_used == 0) d.tables_used = 1;  // index 0 is NO_TABLE
  if (slots > INFLATE_TABLE_SLOTS - d.tables_used) return NO_TABLE;
  CodeTable table = d.tables_used;
  d.tables_used += slots;
  return table;
}

// The Kraft sum is taken from the shortest length on.
TableResult shape_of_code(const int* counts, CodeShape& shape) {
  shape.min_len = 1;
  while (counts[shape.min_len] == 0) ++shape.min_len;
  shape.max_len = MAX_CODE_BITS;
  while (counts[shape.max_len] == 0) --shape.max_len;
  int free_codes = 1 << shape.min_len;
  for (int n = shape.min_len; n < shape.max_len; ++n) {
    free_codes -= counts[n];
    if (free_codes < 0) return TABLE_OVERSUBSCRIBED;
    free_codes <<= 1;
  }
  free_codes -= counts[shape.max_len];
  if (free_codes < 0) return TABLE_OVERSUBSCRIBED;
  shape.free_codes = free_codes;
  return (free_codes != 0 && shape.max_len != 1) ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}

// The exact tables' bounds. A literal/length code of at most 288 symbols with
// a first level of 9 bits (7 for the fixed code, which takes less) has two
// levels, laid out as zlib's inflate lays them, so zlib's figure for it
// holds: 852 slots. A distance code of 30 symbols with a 6-bit first level
// has up to three levels here; tools/build/table_bound.cc goes through every
// complete code of up to 30 symbols and finds at most 154. A code-length code
// (19 symbols of at most 7 bits, a 7-bit first level) is one table of at most
// 128 slots, released before the block's other codes are built. Incomplete
// codes are built only when they fit one table of the wanted width, which is
// less.
static_assert(1 + ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS <= INFLATE_TABLE_SLOTS);
static_assert(ENOUGH_CODE_LENGTH_SLOTS <= ENOUGH_LITERAL_SLOTS + ENOUGH_DISTANCE_SLOTS);
// A link names its sub-table by index in CodeEntry::value.
static_assert(INFLATE_TABLE_SLOTS <= 0x10000);

TableResult build_code_table(Inflater& d, const uint16_t* lengths, int count, int simple_count,
                             const uint16_t* base_list, const uint16_t* extra_list, CodeTable& first,
                             int& lookup_bits) {
  first = NO_TABLE;
  int counts[MAX_CODE_BITS + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[lengths[s]];
  if (counts[0] == count) {
    lookup_bits = 0;
    return TABLE_COMPLETE;
  }

  CodeShape shape;
  const TableResult result = shape_of_code(counts, shape);
  const int min_len = shape.min_len, max_len = shape.max_len;
  const int requested_bits = lookup_bits;
  const int w = clamp_width(requested_bits, min_len, max_len);
  lookup_bits = w;
  if (result == TABLE_OVERSUBSCRIBED) return result;
  // An incomplete code is only ever decoded from when it fits one table of
  // the wanted width (the fixed distance code); every caller refuses any
  // other, so it is not built, which keeps the table space within its bound.
  if (result == TABLE_INCOMPLETE && max_len > requested_bits) return result;
  // What is left over becomes invalid slots of the longest length.
  counts[max_len] += shape.free_codes;

  // Symbols in canonical order: by length, then by symbol.
  uint16_t sorted[MAX_SYMBOLS];
  int real_codes = 0;
  for (int k = min_len; k <= max_len; ++k)
    for (int s = 0; s < count; ++s)
      if (lengths[s] == k) sorted[real_codes++] = static_cast<uint16_t>(s);

  const uint32_t build_start = d.tables_used ? d.tables_used : 1;
  CodeTable table_at[MAX_TABLE_LEVELS];
  int width_at[MAX_TABLE_LEVELS];
  uint32_t prefix_at[MAX_TABLE_LEVELS];  // the code's low bits when each level's table opened
  int level = -1;
  int resolved = -w;  // bits resolved by the levels above the current one: w * level
  uint32_t code = 0;  // the current code, bit-reversed
  int next = 0;
  CodeEntry slot = {};

  for (int k = min_len; k <= max_len; ++k) {
    for (int after = counts[k]; after-- > 0;) {
      while (k > resolved + w) {
        ++level;
        resolved += w;
        // The smallest table that holds the codes below this prefix, at most w bits.
        int limit = max_len - resolved < w ? max_len - resolved : w;
        int j = k - resolved;
        uint32_t spare = 1u << j;
        if (spare > static_cast<uint32_t>(after + 1)) {
          spare -= after + 1;
          while (++j < limit) {
            spare <<= 1;
            if (spare <= static_cast<uint32_t>(counts[resolved + j])) break;
            spare -= counts[resolved + j];
          }
        }
        CodeTable table = allocate_table(d, 1u << j);
        if (table == NO_TABLE) {
          d.tables_used = build_start;
          first = NO_TABLE;
          return TABLE_NO_ROOM;
        }
        table_at[level] = table;
        width_at[level] = j;
        if (level == 0) {
          first = table;
          prefix_at[0] = 0;
        } else {
          prefix_at[level] = code;
          CodeEntry link = {static_cast<uint8_t>(OP_LITERAL + j), static_cast<uint8_t>(w),
                            static_cast<uint16_t>(table)};
          d.tables[table_at[level - 1] + (code >> (resolved - w))].code = link;
        }
      }

      slot.bits = static_cast<uint8_t>(k - resolved);
      if (next >= real_codes) {
        slot.op = OP_INVALID;  // value stays that of the slot made before
      } else {
        int s = sorted[next++];
        if (s < simple_count) {
          slot.op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
          slot.value = static_cast<uint16_t>(s);
        } else {
          slot.op = static_cast<uint8_t>(extra_list[s - simple_count]);
          slot.value = base_list[s - simple_count];
        }
      }
      TableSlot* table = d.tables + table_at[level];
      const uint32_t size = 1u << width_at[level];
      for (uint32_t i = code >> resolved; i < size; i += 1u << (k - resolved)) table[i].code = slot;

      code = next_reversed_code(code, k);
      while ((code & ((1u << resolved) - 1)) != prefix_at[level]) {
        --level;
        resolved -= w;
      }
    }
  }
  return result;
}
