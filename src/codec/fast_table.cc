// The wide fast path's table builder: the same codes as build_code_table's,
// laid out for the console build's loop (see fast_table.h), each entry also
// carrying how far the exact tables' layout would have made the exact path
// look.
#include "codec/fast_table.h"

#include <cstring>

namespace {

// A fast entry for symbol s, whose code has `length` bits and makes the exact
// path look `probe` bits ahead, both counted from where this entry's table
// starts reading.
uint32_t fast_entry(int s, int simple_count, const uint16_t* base_list, const uint16_t* extra_list, unsigned length,
                    unsigned probe) {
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

// The fast tables' bounds. The literal/length layout is zlib's again, whose
// figure for 288 symbols, an 11-bit first level and 15-bit codes is 2342
// slots; for distance codes with an 8-bit first level tools/build/table_bound.cc
// finds 400. Incomplete codes are built only when they fit one table of the
// exact path's width, which is less.
static_assert(1 + ENOUGH_FAST_LITERAL_SLOTS + ENOUGH_FAST_DISTANCE_SLOTS <= INFLATE_TABLE_SLOTS);
// A link names its sub-table, counted from its first level, in an entry's value.
static_assert(ENOUGH_FAST_LITERAL_SLOTS <= 1u << (32 - FAST_VALUE_SHIFT));

TableResult build_fast_table(Inflater& d, const uint16_t* lengths, int count, int simple_count,
                             const uint16_t* base_list, const uint16_t* extra_list, FastCode& out) {
  out.first = NO_TABLE;
  // Counted four ways, a symbol to each in turn: in the runs of equal
  // lengths that codes are made of, one count would wait on its own last
  // increment at every symbol.
  constexpr int WAYS = 4;
  int counted[WAYS][MAX_CODE_BITS + 1] = {};
  int symbol = 0;
  for (; symbol + WAYS <= count; symbol += WAYS)
    for (int way = 0; way < WAYS; ++way) ++counted[way][lengths[symbol + way]];
  for (; symbol < count; ++symbol) ++counted[0][lengths[symbol]];
  int counts[MAX_CODE_BITS + 1] = {};
  for (int n = 0; n <= MAX_CODE_BITS; ++n)
    for (int way = 0; way < WAYS; ++way) counts[n] += counted[way][n];
  if (counts[0] == count) {
    out.fast_bits = out.exact_bits = 0;
    return TABLE_COMPLETE;
  }
  CodeShape shape;
  const TableResult result = shape_of_code(counts, shape);
  const int min_len = shape.min_len, max_len = shape.max_len;
  const int requested_bits = out.exact_bits;
  const int w = clamp_width(requested_bits, min_len, max_len);
  // The fast path masks its lookups with the constant width, out.fast_bits,
  // which stays as asked.
  const int f = out.fast_bits;
  out.exact_bits = w;
  // The same refusals as build_code_table's.
  if (result == TABLE_OVERSUBSCRIBED) return result;
  if (result == TABLE_INCOMPLETE && max_len > requested_bits) return result;

  // The symbols with a code, gathered without a branch that their scattered
  // places would make unpredictable, then sorted by length. A small block's
  // code leaves most symbols without one: sorted along, each would wait on
  // the last one's count in memory.
  const int real_codes = count - counts[0];
  uint16_t coded[MAX_SYMBOLS];
  int gathered = 0;
  for (int s = 0; s < count; ++s) {
    coded[gathered] = static_cast<uint16_t>(s);
    gathered += lengths[s] != 0;
  }
  uint16_t next_at[MAX_CODE_BITS + 1];
  next_at[min_len] = 0;
  for (int n = min_len; n < max_len; ++n) next_at[n + 1] = static_cast<uint16_t>(next_at[n] + counts[n]);
  uint16_t sorted[MAX_SYMBOLS];
  for (int k = 0; k < real_codes; ++k) sorted[next_at[lengths[coded[k]]]++] = coded[k];

  // The canonical codes, first bit highest.
  uint16_t codes[MAX_SYMBOLS];
  uint32_t value = 0;
  for (int i = 0, previous = min_len; i < real_codes; ++i) {
    const int len = lengths[sorted[i]];
    if (i > 0) value = (value + 1) << (len - previous);
    codes[i] = static_cast<uint16_t>(value);
    previous = len;
  }

  // How far the exact path looks for each code (`probe`), for the input it
  // takes (see inflate_loop.h). The exact tables put a code longer than w in
  // a sub-table at a multiple of w bits, as wide as the longest code below
  // the same prefix needs (at most w); codes below one prefix are neighbours
  // in canonical order, the last the longest. The same goes for this table's
  // sub-tables below f bits.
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
  if (first == NO_TABLE) return TABLE_NO_ROOM;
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
      reversed = next_reversed_code(reversed, len);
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
        return TABLE_NO_ROOM;
      }
      table[prefix].fast = static_cast<uint32_t>(f) | FAST_EXCEPTIONAL |
                           static_cast<uint32_t>(sub_width[i]) << FAST_LENGTH_SHIFT | (sub - first) << FAST_VALUE_SHIFT;
    }
    const uint32_t entry = fast_entry(s, simple_count, base_list, extra_list, len - f, probe[i] - f);
    for (uint32_t j = reversed >> f; j < sub_size; j += 1u << (len - f)) d.tables[sub + j].fast = entry;
    reversed = next_reversed_code(reversed, len);
  }
  out.first = first;
  return result;
}
