// Multi-level lookup tables for canonical Huffman codes.
//
// Format notes. A first-level table is indexed by the next W bits of the
// stream (first bit in bit 0, so codes are stored bit-reversed). A code longer
// than W continues through a link slot into a sub-table indexed by the bits
// after those W; sub-tables sit at multiples of W bits and are only as wide as
// the codes below them need. The widths matter beyond speed: how many bits the
// decoder asks for before it has resolved a code decides how far it reads
// ahead of a stream's end.
//
// All tables of the current block lie one after another in the decoder's
// table space, so a block's tables are released by moving the fill mark back.
#include "codec/code_table.h"

#include <cstring>

namespace {

constexpr int MAX_TABLE_LEVELS = MAX_CODE_BITS;
constexpr int MAX_SYMBOLS = 288;

// Returns the index of a fresh table of `slots` slots, or NO_TABLE when the
// table space is full, which the bounds in inflate.h rule out.
CodeTable reserve_table(Inflater& d, uint32_t slots) {
  if (d.tables_used == 0) d.tables_used = 1;  // index 0 is NO_TABLE
  if (slots > INFLATE_TABLE_SLOTS - d.tables_used) return NO_TABLE;
  CodeTable table = d.tables_used;
  d.tables_used += slots;
  return table;
}

CodeTable allocate_table(Inflater& d, uint32_t slots) {
  CodeTable table = reserve_table(d, slots);
  if (table != NO_TABLE) memset(static_cast<void*>(d.tables + table), 0, slots * sizeof(TableSlot));
  return table;
}

int clamp_width(int wanted, int min_len, int max_len) {
  return wanted < min_len ? min_len : wanted > max_len ? max_len : wanted;
}

// A code as its lengths' counts give it: the shortest and longest length,
// and what the Kraft sum leaves free at the longest.
struct CodeShape {
  int min_len, max_len, free_codes;
};

// 0 for a complete code, 1 for an incomplete one, 2 for an over-subscribed
// one; `counts` holds some length other than 0. The Kraft sum is taken from
// the shortest length on.
int shape_of_code(const int* counts, CodeShape& shape) {
  shape.min_len = 1;
  while (counts[shape.min_len] == 0) ++shape.min_len;
  shape.max_len = MAX_CODE_BITS;
  while (counts[shape.max_len] == 0) --shape.max_len;
  int free_codes = 1 << shape.min_len;
  for (int n = shape.min_len; n < shape.max_len; ++n) {
    free_codes -= counts[n];
    if (free_codes < 0) return 2;
    free_codes <<= 1;
  }
  free_codes -= counts[shape.max_len];
  if (free_codes < 0) return 2;
  shape.free_codes = free_codes;
  return (free_codes != 0 && shape.max_len != 1) ? 1 : 0;
}

// A fast entry for symbol s, whose code has `length` bits and makes the exact
// path look `probe` bits ahead, both counted from where this entry's table
// starts reading.
uint32_t fast_entry(int s, int simple_count, const uint16_t* base_list, const uint16_t* extra_list,
                    unsigned length, unsigned probe) {
  uint32_t kind = 0, drop = length, value = 0;
  if (s < simple_count) {
    if (s < 256) {
      kind = FAST_LITERAL;
      value = static_cast<uint32_t>(s);
    } else {
      kind = FAST_EXCEPTIONAL;  // end of block
    }
  } else if (extra_list[s - simple_count] > MAX_CODE_BITS) {
    kind = FAST_EXCEPTIONAL;  // invalid: nothing is dropped
    drop = 0;
  } else {
    drop = length + extra_list[s - simple_count];
    value = base_list[s - simple_count];
  }
  // The exact path also asks for the extra bits, after the code.
  const uint32_t beyond = probe > drop ? probe - drop : 0;
  return drop | kind | beyond << FAST_REACH_SHIFT | length << FAST_LENGTH_SHIFT | value << FAST_VALUE_SHIFT;
}

}  // namespace

int build_code_table(Inflater& d, const uint16_t* lengths, int count, int simple_count,
                     const uint16_t* base_list, const uint16_t* extra_list, CodeTable& first,
                     int& lookup_bits) {
  first = NO_TABLE;
  int counts[MAX_CODE_BITS + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[lengths[s]];
  if (counts[0] == count) {
    lookup_bits = 0;
    return 0;
  }

  CodeShape shape;
  const int result = shape_of_code(counts, shape);
  const int min_len = shape.min_len, max_len = shape.max_len;
  const int requested_bits = lookup_bits;
  const int w = clamp_width(requested_bits, min_len, max_len);
  lookup_bits = w;
  if (result == 2) return 2;
  // An incomplete code is only ever decoded from when it fits one table of
  // the wanted width (the fixed distance code); every caller refuses any
  // other, so it is not built, which keeps the table space within its bound.
  if (result == 1 && max_len > requested_bits) return 1;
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
          return 2;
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

      uint32_t bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << resolved) - 1)) != prefix_at[level]) {
        --level;
        resolved -= w;
      }
    }
  }
  return result;
}

void release_code_tables(Inflater& d, CodeTable first) {
  if (first != NO_TABLE && first < d.tables_used) d.tables_used = first;
}

int build_fast_table(Inflater& d, const uint16_t* lengths, int count, int simple_count,
                     const uint16_t* base_list, const uint16_t* extra_list, FastCode& out) {
  out.first = NO_TABLE;
  int counts[MAX_CODE_BITS + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[lengths[s]];
  if (counts[0] == count) {
    out.fast_bits = out.exact_bits = 0;
    return 0;
  }
  CodeShape shape;
  const int result = shape_of_code(counts, shape);
  const int min_len = shape.min_len, max_len = shape.max_len;
  const int requested_bits = out.exact_bits;
  const int w = clamp_width(requested_bits, min_len, max_len);
  // The fast path masks its lookups with the constant width, out.fast_bits,
  // which stays as asked.
  const int f = out.fast_bits;
  out.exact_bits = w;
  // The same refusals as build_code_table's.
  if (result == 2) return 2;
  if (result == 1 && max_len > requested_bits) return 1;

  uint16_t next_at[MAX_CODE_BITS + 1];
  next_at[min_len] = 0;
  for (int n = min_len; n < max_len; ++n) next_at[n + 1] = static_cast<uint16_t>(next_at[n] + counts[n]);
  uint16_t sorted[MAX_SYMBOLS];
  for (int s = 0; s < count; ++s)
    if (lengths[s]) sorted[next_at[lengths[s]]++] = static_cast<uint16_t>(s);
  const int real_codes = next_at[max_len];

  // The canonical codes, first bit highest.
  uint16_t codes[MAX_SYMBOLS];
  uint32_t value = 0;
  for (int i = 0, previous = min_len; i < real_codes; ++i) {
    const int len = lengths[sorted[i]];
    if (i > 0) value = (value + 1) << (len - previous);
    codes[i] = static_cast<uint16_t>(value);
    previous = len;
  }

  // The exact tables put a code longer than w in a sub-table at a multiple of
  // w bits, as wide as the longest code below the same prefix needs (at most
  // w); codes below one prefix are neighbours in canonical order, the last
  // the longest. The same goes for this table's sub-tables below f bits.
  uint8_t probe[MAX_SYMBOLS];
  uint8_t sub_width[MAX_SYMBOLS];
  constexpr uint32_t NONE = ~0u;
  uint32_t last_prefix[MAX_TABLE_LEVELS];
  int longest[MAX_TABLE_LEVELS];
  for (int level = 0; level < MAX_TABLE_LEVELS; ++level) last_prefix[level] = NONE;
  uint32_t last_fast_prefix = NONE;
  int longest_fast = 0;
  const int short_len = w < f ? w : f;
  for (int i = real_codes - 1; i >= 0 && lengths[sorted[i]] > short_len; --i) {
    const int len = lengths[sorted[i]];
    int level = 0;
    for (int resolved = w; resolved < len; resolved += w) {
      ++level;
      const uint32_t prefix = static_cast<uint32_t>(codes[i]) >> (len - resolved);
      if (prefix != last_prefix[level]) {
        last_prefix[level] = prefix;
        longest[level] = len;
      }
    }
    const int resolved = w * level;
    const int width = level == 0 ? w : longest[level] - resolved < w ? longest[level] - resolved : w;
    probe[i] = static_cast<uint8_t>(resolved + width);
    if (len > f) {
      const uint32_t prefix = static_cast<uint32_t>(codes[i]) >> (len - f);
      if (prefix != last_fast_prefix) {
        last_fast_prefix = prefix;
        longest_fast = len;
      }
      sub_width[i] = static_cast<uint8_t>(longest_fast - f);
    }
  }

  const uint32_t build_start = d.tables_used ? d.tables_used : 1;
  const CodeTable first = reserve_table(d, 1u << f);
  if (first == NO_TABLE) return 2;
  TableSlot* const table = d.tables + first;

  // The first level, one code length at a time: the slots of the codes so
  // far repeat every 2^len slots, so the table doubles before each length.
  uint32_t reversed = 0;  // the current code, first bit lowest
  int i = 0;
  const int last_len = max_len < f ? max_len : f;
  for (int len = min_len; len <= last_len; ++len) {
    if (len > min_len) memcpy(static_cast<void*>(table + (1u << (len - 1))), table, sizeof(TableSlot) << (len - 1));
    int codes_here = counts[len];
    // The unused codes, all of the longest length, fit this table.
    if (len == max_len) codes_here += shape.free_codes;
    for (; codes_here > 0; --codes_here) {
      if (i < real_codes) {
        const int probe_here = len <= w ? w : probe[i];
        table[reversed].fast = fast_entry(sorted[i], simple_count, base_list, extra_list, len, probe_here);
        ++i;
      } else {
        table[reversed].fast = FAST_EXCEPTIONAL | static_cast<uint32_t>(w) << FAST_REACH_SHIFT |
                               static_cast<uint32_t>(max_len) << FAST_LENGTH_SHIFT;
      }
      uint32_t bit = 1u << (len - 1);
      while (reversed & bit) {
        reversed ^= bit;
        bit >>= 1;
      }
      reversed ^= bit;
    }
  }
  for (int len = last_len + 1; len <= f; ++len)
    memcpy(static_cast<void*>(table + (1u << (len - 1))), table, sizeof(TableSlot) << (len - 1));

  // Codes longer than the first level, in sub-tables below their prefixes.
  uint32_t sub_prefix = NONE;
  CodeTable sub = NO_TABLE;
  uint32_t sub_size = 0;
  const uint32_t first_mask = (1u << f) - 1;
  for (; i < real_codes; ++i) {
    const int s = sorted[i];
    const int len = lengths[s];
    const uint32_t prefix = reversed & first_mask;
    if (prefix != sub_prefix) {
      sub_prefix = prefix;
      sub_size = 1u << sub_width[i];
      sub = reserve_table(d, sub_size);
      if (sub == NO_TABLE) {
        d.tables_used = build_start;
        return 2;
      }
      table[prefix].fast = static_cast<uint32_t>(f) | FAST_EXCEPTIONAL |
                           static_cast<uint32_t>(sub_width[i]) << FAST_LENGTH_SHIFT |
                           (sub - first) << FAST_VALUE_SHIFT;
    }
    const uint32_t entry = fast_entry(s, simple_count, base_list, extra_list, len - f, probe[i] - f);
    for (uint32_t j = reversed >> f; j < sub_size; j += 1u << (len - f)) d.tables[sub + j].fast = entry;
    uint32_t bit = 1u << (len - 1);
    while (reversed & bit) {
      reversed ^= bit;
      bit >>= 1;
    }
    reversed ^= bit;
  }
  out.first = first;
  return result;
}
