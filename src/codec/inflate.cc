// Raw Deflate decoding into the decoder's buffer: the stream and its blocks,
// the bit input and the window. The codes of fixed and dynamic blocks are
// decoded by the configuration the build links (see inflate_loop.h).
//
// Format notes. Bits are taken from the stream lowest first. The decoder asks
// the byte source for a byte only when the next step needs more bits than it
// holds ("need"), and consumes bits once a step has used them ("drop"). So at
// the end of a well-formed stream it has asked for at most one byte more than
// the stream has: the look-ahead of the last code's table lookup. Every
// configuration keeps to that (see "The same input consumed" in
// inflate_loop.h).
#include "codec/inflate.h"

#include <cstring>

#include "codec/code_lengths.h"
#include "codec/code_table.h"
#include "codec/inflate_loop.h"

// Symbols 257..287; 286 and 287 carry 99 extra bits, which makes them invalid.
const uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

namespace {

// The exact tables' first-level widths: they decide how far the decoder
// reads ahead, so every configuration is held to them, whatever tables it
// builds itself.
constexpr int LITERAL_LOOKUP_BITS = 9;
constexpr int DISTANCE_LOOKUP_BITS = 6;
constexpr int FIXED_LITERAL_LOOKUP_BITS = 7;
constexpr int FIXED_DISTANCE_LOOKUP_BITS = 5;
constexpr int CODE_LENGTH_LOOKUP_BITS = 7;
constexpr int MAX_LITERAL_CODES = 286;
constexpr int MAX_DISTANCE_CODES = 30;
static_assert(1u << CODE_LENGTH_LOOKUP_BITS <= ENOUGH_CODE_LENGTH_SLOTS);

const uint16_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Asking an exhausted source once is the look-ahead of a well-formed stream;
// asking again means the stream is cut short, and going on would only repeat
// its last byte.
constexpr uint32_t MAX_DRY_PULLS = 1;

}  // namespace

// Out of line: it serves some twenty places on the exact path, while the
// fast loops do the bulk of the work without it.
[[gnu::noinline]] bool need_bits(Inflater& d, unsigned n) {
  InflateSource& source = *d.source;
  while (d.bit_count < n) {
    if (source.avail > 0 || source.refill(source)) {
      --source.avail;
      d.input_byte = *source.next++;
    } else if (++d.dry_pulls > MAX_DRY_PULLS) {
      return false;
    }
    d.bit_buffer |= static_cast<uint32_t>(d.input_byte) << d.bit_count;
    d.bit_count += 8;
  }
  return true;
}

// In pieces that end where the window or the match's source wraps. One copy
// of it serves every configuration; the fast loops copy the common cases
// themselves.
[[gnu::noinline]] uint32_t copy_match(Inflater& d, uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t* const w = d.window;
  while (length > 0) {
    const uint32_t source = match_source(pos, distance);
    uint32_t piece = BUFFER_END - (source > pos ? source : pos);
    if (piece > length) piece = length;
    length -= piece;
    uint8_t* to = w + pos;
    const uint8_t* from = w + source;
    pos += piece;
    // A word at a time where each word reads only bytes already final (the
    // source ahead of the output, or a word or more behind it), then bytes.
    // Matches are short: a call into the C library would cost more.
    if (from > to || to - from >= 4)
      for (; piece >= 4; piece -= 4, to += 4, from += 4) memcpy(to, from, 4);
    while (piece--) *to++ = *from++;
    if (pos == BUFFER_END) pos = drain_full_buffer(d, pos);
  }
  return pos;
}

namespace {

// A stored block never reads ahead: any pull from an exhausted source while
// reading one means the stream was cut short.
InflateResult decode_stored_block(Inflater& d) {
  InflateSource& source = *d.source;
  const uint32_t dry_before = d.dry_pulls;
  drop_bits(d, d.bit_count % 8);
  if (!need_bits(d, 16) || d.dry_pulls != dry_before) return INFLATE_CUT_SHORT;
  uint32_t length = d.bit_buffer & 0xFFFF;
  drop_bits(d, 16);
  if (!need_bits(d, 16) || d.dry_pulls != dry_before) return INFLATE_CUT_SHORT;
  if (length != (~d.bit_buffer & 0xFFFF)) return INFLATE_STORED_LENGTH_MISMATCH;
  drop_bits(d, 16);

  // No bits are held now: before LEN at most two whole bytes were, and
  // need_bits pulls no more than it is asked for. So the data moves straight
  // from the source's buffer, which is what pulling it byte by byte would
  // deliver.
  while (length > 0) {
    if (source.avail == 0 && !source.refill(source)) {
      ++d.dry_pulls;  // the one pull need_bits would have made and counted
      return INFLATE_CUT_SHORT;
    }
    uint32_t piece = BUFFER_END - d.window_pos;
    if (piece > length) piece = length;
    if (piece > source.avail) piece = source.avail;
    memcpy(d.window + d.window_pos, source.next, piece);
    source.next += piece;
    source.avail -= piece;
    d.input_byte = source.next[-1];
    length -= piece;
    d.window_pos += piece;
    if (d.window_pos == BUFFER_END) d.window_pos = drain_full_buffer(d, d.window_pos);
  }
  return INFLATE_OK;
}

InflateResult decode_fixed_block(Inflater& d) {
  uint16_t lengths[288];
  int i = 0;
  for (; i < 144; ++i) lengths[i] = 8;
  for (; i < 256; ++i) lengths[i] = 9;
  for (; i < 280; ++i) lengths[i] = 7;
  for (; i < 288; ++i) lengths[i] = 8;
  uint16_t distance_lengths[30];
  for (i = 0; i < 30; ++i) distance_lengths[i] = 5;
  // Two of the 32 five-bit distance codes are unused, so that code is incomplete.
  const HuffmanBlock block = {
      lengths, 288, distance_lengths, 30, FIXED_LITERAL_LOOKUP_BITS, FIXED_DISTANCE_LOOKUP_BITS, TABLE_COMPLETE};
  return decode_huffman_block(d, block);
}

// The exact path's reading of a dynamic block's code lengths, with the
// code-length code `table`. Returns KEEP_GOING once all are read, or the
// cause of the failure. The code-length code reads its slots by value alone:
// a lone 1-bit code answers both bit patterns with its symbol.
int read_code_lengths(Inflater& d, CodeTable table, int width, uint16_t* lengths, int total) {
  int previous = 0;
  for (int i = 0; i < total;) {
    if (!need_bits(d, width)) return INFLATE_CUT_SHORT;
    CodeEntry e = d.tables[table + (d.bit_buffer & BIT_MASK[width])].code;
    drop_bits(d, e.bits);
    int v = e.value;
    if (v < FIRST_REPEAT_SYMBOL) {
      lengths[i++] = static_cast<uint16_t>(v);
      previous = v;
      continue;
    }
    const unsigned extra = repeat_extra_bits(v);
    if (!need_bits(d, extra)) return INFLATE_CUT_SHORT;
    const uint32_t value = d.bit_buffer & BIT_MASK[extra];
    drop_bits(d, extra);
    const int result = put_repeat(lengths, i, total, v, value, previous);
    if (result != KEEP_GOING) return result;
  }
  return KEEP_GOING;
}

InflateResult decode_dynamic_block(Inflater& d) {
  if (!need_bits(d, 5)) return INFLATE_CUT_SHORT;
  const int hlit = 257 + static_cast<int>(d.bit_buffer & 0x1F);
  drop_bits(d, 5);
  if (!need_bits(d, 5)) return INFLATE_CUT_SHORT;
  const int hdist = 1 + static_cast<int>(d.bit_buffer & 0x1F);
  drop_bits(d, 5);
  if (!need_bits(d, 4)) return INFLATE_CUT_SHORT;
  const int hclen = 4 + static_cast<int>(d.bit_buffer & 0x0F);
  drop_bits(d, 4);
  if (hlit > MAX_LITERAL_CODES || hdist > MAX_DISTANCE_CODES) return INFLATE_TOO_MANY_CODES;

  uint16_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
  for (int j = 0; j < hclen; ++j) {
    if (!need_bits(d, 3)) return INFLATE_CUT_SHORT;
    lengths[CODE_LENGTH_ORDER[j]] = static_cast<uint16_t>(d.bit_buffer & 7);
    drop_bits(d, 3);
  }

  const uint32_t mark = table_mark(d);
  CodeTable code_lengths;
  int width = CODE_LENGTH_LOOKUP_BITS;
  int result = build_code_table(d, lengths, 19, 19, nullptr, nullptr, code_lengths, width);
  // No symbols at all: whatever the bits, they are no code.
  if (result == TABLE_COMPLETE && code_lengths == NO_TABLE) result = INFLATE_INVALID_CODE;
  if (result == TABLE_COMPLETE) {
    const int total = hlit + hdist;
    result = read_code_lengths_quickly(d, code_lengths, width, lengths, total);
    if (result == LENGTHS_NOT_READ) result = read_code_lengths(d, code_lengths, width, lengths, total);
  }
  release_tables(d, mark);
  if (result != KEEP_GOING) return static_cast<InflateResult>(result);
  const HuffmanBlock block = {lengths,         hlit, lengths + hlit, hdist, LITERAL_LOOKUP_BITS, DISTANCE_LOOKUP_BITS,
                              TABLE_INCOMPLETE};
  return decode_huffman_block(d, block);
}

InflateResult decode_block(Inflater& d, int& final_block) {
  if (!need_bits(d, 1)) return INFLATE_CUT_SHORT;
  final_block = static_cast<int>(d.bit_buffer & 1);
  drop_bits(d, 1);
  if (!need_bits(d, 2)) return INFLATE_CUT_SHORT;
  const unsigned type = d.bit_buffer & 3;
  drop_bits(d, 2);
  switch (type) {
    case 0:
      return decode_stored_block(d);
    case 1:
      return decode_fixed_block(d);
    case 2:
      return decode_dynamic_block(d);
    default:
      return INFLATE_BAD_BLOCK_TYPE;
  }
}

}  // namespace

InflateResult inflate_stream(Inflater& d, InflateSource& source, InflateSink& sink) {
  d.source = &source;
  d.sink = &sink;
  start_window(d);
  d.bit_buffer = 0;
  d.bit_count = 0;
  d.dry_pulls = 0;
  d.tables_used = 0;
  int final_block = 0;
  do {
    const InflateResult result = decode_block(d, final_block);
    if (result != INFLATE_OK) return result;
  } while (!final_block);
  finish_window(d);
  return INFLATE_OK;
}
