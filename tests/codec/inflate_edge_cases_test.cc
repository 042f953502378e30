// Crafted streams, one per edge of the format or error path, each written bit
// by bit. Each is checked for its result (the cause, where it fails), the
// exact bytes handed on, the bytes taken from the source and the pulls from
// an exhausted source, by the reference decoder and by the production
// decoder in memory and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec_harness.h"
#include "compressors.h"
#include "differ.h"
#include "reference_inflate.h"
#include "sample_data.h"
#include "stream_generator.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Block header: BFINAL, then BTYPE (0 stored, 1 fixed, 2 dynamic, 3 reserved).
BitWriter& header(BitWriter& w, int final_block, int type) { return w.bits(final_block, 1).bits(type, 2); }

// A symbol of the fixed literal/length code.
BitWriter& fixed(BitWriter& w, int symbol) {
  if (symbol < 144) return w.code(0x30 + symbol, 8);
  if (symbol < 256) return w.code(0x190 + symbol - 144, 9);
  if (symbol < 280) return w.code(symbol - 256, 7);
  return w.code(0xC0 + symbol - 280, 8);
}

// A stored block's header: type, padding to the byte, LEN, NLEN.
BitWriter& stored(BitWriter& w, int final_block, uint32_t len, uint32_t nlen) {
  return header(w, final_block, 0).align().bits(len, 16).bits(nlen, 16);
}

// A match as a fixed block writes it: the length's and the distance's symbols
// with their extra bits.
BitWriter& fixed_match(BitWriter& w, int length, int distance) {
  static const int LENGTH_BASES[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int DISTANCE_BASES[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int code = 28;
  while (LENGTH_BASES[code] > length) --code;
  fixed(w, 257 + code).bits(length - LENGTH_BASES[code], code < 8 || code == 28 ? 0 : code / 4 - 1);
  code = 29;
  while (DISTANCE_BASES[code] > distance) --code;
  return w.code(code, 5).bits(distance - DISTANCE_BASES[code], code < 4 ? 0 : code / 2 - 1);
}

// The distance code that takes the most table space of all (154 slots, see
// tools/build/table_bound.cc): counts 1, 1, 1, 0, 0, 0, 13, 5, 1, 1, 1, 0, 3, 1, 2
// of lengths 1..15, a complete code.
std::vector<uint16_t> largest_distance_code() {
  std::vector<uint16_t> lengths = {1, 2, 3};
  for (int i = 0; i < 13; ++i) lengths.push_back(7);
  for (int i = 0; i < 5; ++i) lengths.push_back(8);
  for (uint16_t length : {9, 10, 11, 13, 13, 13, 14, 15, 15}) lengths.push_back(length);
  return lengths;
}

// A dynamic block's header for these codes, with a code-length code of
// sixteen 4-bit codes, so that length L is the 4-bit code L (the repeat
// codes 16, 17 and 18 are unused).
BitWriter& dynamic_header(BitWriter& w, int final_block, const std::vector<uint16_t>& literal_lengths,
                          const std::vector<uint16_t>& distance_lengths) {
  header(w, final_block, 2);
  w.bits(static_cast<uint32_t>(literal_lengths.size() - 257), 5)
      .bits(static_cast<uint32_t>(distance_lengths.size() - 1), 5)
      .bits(19 - 4, 4);
  static const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int symbol : ORDER) w.bits(symbol < 16 ? 4 : 0, 3);
  for (uint16_t length : literal_lengths) w.code(length, 4);
  for (uint16_t length : distance_lengths) w.code(length, 4);
  return w;
}

// A dynamic block whose codes run as deep as 15 bits, literal/length and
// distance alike, so that every path takes codes from sub-tables: 300
// rounds of thirteen literals and five matches, then the end of the block;
// `want` gets what it decodes to, from zeros before its start.
void deep_codes_block(BitWriter& w, Bytes& want, bool last) {
  // Literal/length code: 'a' 1 bit, 'b' 2, length symbol 257 3, 'c' to 'k'
  // 4 to 12, length symbol 258 13, 'l' 14, the end of block and 'm' 15.
  std::vector<uint16_t> literal_lengths(259, 0);
  const int literal_order[] = {'a', 'b', 257, 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 258, 'l', 256};
  for (int n = 0; n < 15; ++n) literal_lengths[literal_order[n]] = static_cast<uint16_t>(n + 1);
  literal_lengths['m'] = 15;
  const std::vector<uint16_t> distance_lengths = largest_distance_code();
  dynamic_header(w, last, literal_lengths, distance_lengths);

  const std::vector<uint32_t> literal_codes = canonical_codes(literal_lengths);
  const std::vector<uint32_t> distance_codes = canonical_codes(distance_lengths);
  // Distance symbols with codes of 1, 7, 8, 9 and 13 bits, and 15 at the end;
  // their extra bits vary with the round.
  static const int DISTANCE_SYMBOLS[5] = {0, 5, 16, 21, 26};
  static const int DISTANCE_BASES[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  auto match = [&](int length_symbol, int distance_symbol, uint32_t extra) {
    w.code(literal_codes[length_symbol], literal_lengths[length_symbol]);
    const int extra_bits = distance_symbol < 4 ? 0 : distance_symbol / 2 - 1;
    extra &= (1u << extra_bits) - 1;
    w.code(distance_codes[distance_symbol], distance_lengths[distance_symbol]).bits(extra, extra_bits);
    const size_t distance = DISTANCE_BASES[distance_symbol] + extra;
    for (int k = length_symbol - 254; k > 0; --k)  // symbol 257 is length 3, 258 length 4
      want.push_back(want.size() >= distance ? want[want.size() - distance] : 0);
  };
  for (uint32_t round = 0; round < 300; ++round) {
    for (int literal = 'a'; literal <= 'm'; ++literal) {
      w.code(literal_codes[literal], literal_lengths[literal]);
      want.push_back(static_cast<uint8_t>(literal));
    }
    for (int m = 0; m < 5; ++m) match(257 + m % 2, DISTANCE_SYMBOLS[m], round * 2654435761u >> m);
  }
  match(258, 29, 8191);
  w.code(literal_codes[256], literal_lengths[256]);
}

struct EdgeCase {
  std::string name;
  Bytes prior;  // a stream decoded before, in the same context
  Bytes stream;
  InflateResult result;
  Bytes output;
  size_t consumed;
  unsigned dry_pulls;
};

std::vector<EdgeCase> edge_cases() {
  std::vector<EdgeCase> cases;
  auto add = [&](std::string name, const BitWriter& w, InflateResult result, Bytes output, size_t consumed,
                 unsigned dry_pulls = 0, Bytes prior = {}) {
    cases.push_back({std::move(name), std::move(prior), w.bytes(), result, std::move(output), consumed, dry_pulls});
  };

  {
    BitWriter w;
    header(w, 1, 1);
    fixed(w, 256);  // end of block
    add("empty fixed block", w, INFLATE_OK, {}, 2);
  }
  {
    BitWriter w;
    stored(w, 1, 0, 0xFFFF);
    add("stored block of 0 bytes", w, INFLATE_OK, {}, 5);
  }
  {
    BitWriter w;
    stored(w, 1, 65535, 0);
    Bytes data(65535);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (uint8_t b : data) w.byte(b);
    add("stored block of 65535 bytes, drained at 32768 and at the end", w, INFLATE_OK, data, 5 + 65535);
  }
  {
    BitWriter w;
    header(w, 1, 1);
    fixed(w, 'a');
    for (int i = 0; i < 127; ++i) {
      fixed(w, 285);  // length 258, no extra bits
      w.code(0, 5);   // distance code 0: distance 1
    }
    fixed(w, 'b');
    fixed(w, 256);
    Bytes want(32767, 'a');
    want.push_back('b');
    add("exactly one window of output", w, INFLATE_OK, want, 210);
  }
  {
    BitWriter w;
    header(w, 1, 1);
    fixed(w, 'x');
    fixed(w, 285);  // length 258
    w.code(0, 5);   // distance 1
    fixed(w, 256);
    add("length 258 at distance 1", w, INFLATE_OK, Bytes(259, 'x'), 4);
  }
  {
    // Literal code: 'A' and end of block, 1 bit each; no distance code.
    // Code-length code: 0, 1, 16 and 18, 2 bits each (00, 01, 10, 11).
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5);   // HLIT 257
    w.bits(0, 5);   // HDIST 1
    w.bits(14, 4);  // HCLEN 18: up to the entry of symbol 1
    // Code-length code lengths in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    for (int len : {2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}) w.bits(len, 3);
    w.code(2, 2).bits(3, 2);    // 16 first: repeat "previous" 0 six times (0..5)
    w.code(3, 2).bits(48, 7);   // 18: 59 zeros (6..64)
    w.code(1, 2);               // 1: 'A'
    w.code(3, 2).bits(127, 7);  // 18: 138 zeros (66..203)
    w.code(3, 2).bits(41, 7);   // 18: 52 zeros (204..255)
    w.code(1, 2);               // 1: end of block
    w.code(0, 2);               // 0: the one distance code is unused
    w.code(0, 1).code(0, 1);    // 'A' 'A'
    w.code(1, 1);               // end of block
    add("dynamic block whose first code-length symbol is 16", w, INFLATE_OK, text("AA"), 14);
  }
  {
    // Code-length code: symbol 18 alone, 1 bit. Its code is 0; pattern 1 is
    // an unused code whose slot still carries 18. All lengths come out 0, so
    // the literal code has no symbols: the first code read is no code.
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5);  // HLIT 257
    w.bits(0, 5);  // HDIST 1
    w.bits(0, 4);  // HCLEN 4: symbols 16 17 18 0
    for (int len : {0, 0, 1, 0}) w.bits(len, 3);
    w.code(0, 1).bits(127, 7);  // 18: 138 zeros
    w.code(1, 1).bits(109, 7);  // the other pattern, read as 18: 120 zeros
    w.bits(0, 16);              // bytes after the block that must stay unread
    add("code-length code of one 1-bit code reads both patterns", w, INFLATE_INVALID_CODE, {}, 6);
  }
  // With bytes after them, the fast loops meet these codes themselves.
  for (size_t after : {0, 40}) {
    const std::string with = after ? ", input left" : "";
    for (int distance_code : {30, 31}) {
      BitWriter w;
      header(w, 1, 1);
      fixed(w, 'a');             // decoded but never drained
      fixed(w, 257);             // length 3
      w.code(distance_code, 5);  // no such distance
      for (size_t k = 0; k < after; ++k) w.byte(0xA5);
      add("fixed distance code " + std::to_string(distance_code) + with, w, INFLATE_INVALID_CODE, {}, 3);
    }
    for (int symbol : {286, 287}) {
      BitWriter w;
      header(w, 1, 1);
      fixed(w, 'a');
      fixed(w, symbol);  // no such length
      for (size_t k = 0; k < after; ++k) w.byte(0xA5);
      add("fixed length symbol " + std::to_string(symbol) + with, w, INFLATE_INVALID_CODE, {}, 3);
    }
  }
  for (auto [hlit, hdist] : {std::pair{30, 0}, {31, 0}, {0, 30}, {0, 31}}) {
    BitWriter w;
    header(w, 1, 2);
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(15, 4);       // HCLEN 19
    w.bits(0xFFFF, 16);  // code-length code lengths, never read
    add("HLIT field " + std::to_string(hlit) + ", HDIST field " + std::to_string(hdist), w, INFLATE_TOO_MANY_CODES, {},
        3);
  }
  {
    BitWriter w;
    header(w, 1, 3);
    w.bits(0xFF, 8);  // never read
    add("block type 3", w, INFLATE_BAD_BLOCK_TYPE, {}, 1);
  }
  {
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5);                                 // HLIT 257
    w.bits(0, 5);                                 // HDIST 1
    w.bits(0, 4);                                 // HCLEN 4
    for (int len : {1, 1, 1, 1}) w.bits(len, 3);  // 16 17 18 0: four 1-bit codes
    add("over-subscribed code-length code", w, INFLATE_OVERSUBSCRIBED_CODE, {}, 4);
  }
  // Literal code 'A' 1 bit, end of block `eob_bits` bits: half the code space
  // less a quarter or less is left unused.
  for (int eob_bits : {2, 10}) {
    // Code-length code: 0, 1, eob_bits and 18, 2 bits each, in symbol order.
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5);   // HLIT 257
    w.bits(0, 5);   // HDIST 1
    w.bits(14, 4);  // HCLEN 18
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    int lens[18] = {0, 0, 2, 2, 0, 0, 0, 0, eob_bits == 10 ? 2 : 0, 0, 0, 0, 0, 0, 0, eob_bits == 2 ? 2 : 0, 0, 2};
    for (int len : lens) w.bits(len, 3);
    w.code(3, 2).bits(54, 7);   // 18: 65 zeros
    w.code(1, 2);               // 'A': 1
    w.code(3, 2).bits(127, 7);  // 18: 138 zeros
    w.code(3, 2).bits(41, 7);   // 18: 52 zeros
    w.code(2, 2);               // end of block: eob_bits
    w.code(0, 2);               // distance code: 0
    add("incomplete literal code, longest " + std::to_string(eob_bits) + " bits", w, INFLATE_INCOMPLETE_CODE, {}, 13);
  }
  // With enough bytes after it, the console build reads the code lengths
  // from the source's buffer in a loop of its own.
  for (size_t after : {0, 480}) {
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5);                                 // HLIT 257
    w.bits(0, 5);                                 // HDIST 1
    w.bits(0, 4);                                 // HCLEN 4
    for (int len : {0, 0, 1, 1}) w.bits(len, 3);  // 18 and 0, 1 bit each: 0 -> 0, 18 -> 1
    w.code(1, 1).bits(127, 7);                    // 18: 138 zeros
    w.code(1, 1).bits(110, 7);                    // 18: 121 zeros, one past the 258 lengths
    for (size_t k = 0; k < after; ++k) w.byte(0x5A);
    add(std::string("repeat past the last code length") + (after ? ", input left" : ""), w, INFLATE_REPEAT_PAST_END, {},
        6);
  }
  {
    BitWriter w;
    stored(w, 1, 5, 0x0000);  // NLEN should be 0xFFFA
    w.bits(0, 40);
    add("LEN and NLEN disagree", w, INFLATE_STORED_LENGTH_MISMATCH, {}, 5);
  }
  {
    BitWriter w;
    stored(w, 1, 10, 0xFFF5);
    for (char c : std::string("abc")) w.byte(c);  // 7 of the 10 bytes missing
    // Stored data never reads ahead: the first pull from the exhausted source
    // stops the stream, before anything reaches a drain.
    add("stored block cut short", w, INFLATE_CUT_SHORT, {}, 8, 1);
  }
  {
    BitWriter w;
    add("empty input", w, INFLATE_CUT_SHORT, {}, 0, 2);
  }
  {
    BitWriter w;
    header(w, 1, 0).align();
    w.byte(5);  // LEN's first byte; the second is missing
    add("stored block cut short in LEN", w, INFLATE_CUT_SHORT, {}, 2, 1);
  }
  {
    BitWriter w;
    header(w, 1, 0).align().bits(5, 16);
    w.byte(0xFA);  // NLEN's first byte; the second is missing
    add("stored block cut short in NLEN", w, INFLATE_CUT_SHORT, {}, 4, 1);
  }
  {
    // The one byte holds the block header and HLIT; HDIST comes from the
    // byte repeated by the look-ahead pull, and HCLEN asks again.
    BitWriter w;
    header(w, 1, 2).bits(0, 5);
    add("dynamic block cut short in its header", w, INFLATE_CUT_SHORT, {}, 1, 2);
  }
  {
    BitWriter w;
    header(w, 1, 2);
    w.bits(0, 5).bits(0, 5).bits(0, 4);           // HLIT 257, HDIST 1, HCLEN 4
    for (int len : {0, 0, 0, 0}) w.bits(len, 3);  // 16 17 18 0: no code-length code at all
    add("code-length code without symbols", w, INFLATE_INVALID_CODE, {}, 4);
  }
  {
    BitWriter w;
    header(w, 1, 1);
    fixed(w, 'a');
    fixed(w, 257);  // length 3
    w.code(4, 5);   // distance code 4: 5 + 1 extra bit
    w.bits(0, 1);   // distance 5, four bytes before the stream's start
    fixed(w, 256);
    // The console build stops after the distance's extra bit, in byte 3.
    if (INFLATE_RING_WINDOW)
      add("distance before the start reads a fresh window's zeros", w, INFLATE_OK, Bytes{'a', 0, 0, 0}, 4);
    else
      add("distance before the start is too far back", w, INFLATE_TOO_FAR_BACK, {}, 3);
  }
  {
    BitWriter before;
    stored(before, 1, 5, 0xFFFA);
    for (char c : std::string("HELLO")) before.byte(c);  // window 0..4
    BitWriter w;
    header(w, 1, 1);
    fixed(w, 'x');     // overwrites the 'H' at window position 0
    fixed(w, 257);     // length 3
    w.code(29, 5);     // distance code 29: 24577 + 13 extra bits
    w.bits(8190, 13);  // distance 32767: from position 1 back to position 2
    fixed(w, 256);
    if (INFLATE_RING_WINDOW)
      add("distance before the start reads the earlier stream", w, INFLATE_OK, text("xLLO"), 6, 0, before.bytes());
    else
      add("distance before the start is too far back after an earlier stream", w, INFLATE_TOO_FAR_BACK, {}, 5, 0,
          before.bytes());
  }
  for (size_t after : {0, 40}) {
    // Literal/length code: 'A' 1 bit, end of block and length 3 2 bits each;
    // the one distance length is 0, so the block has no distance code.
    std::vector<uint16_t> literal_lengths(258, 0);
    literal_lengths['A'] = 1;
    literal_lengths[256] = literal_lengths[257] = 2;
    BitWriter w;
    dynamic_header(w, 1, literal_lengths, {0});
    w.code(0, 1);  // 'A'
    w.code(3, 2);  // length 3, and no distance code to read
    w.align();
    for (size_t k = 0; k < after; ++k) w.byte(0x3C);
    add(std::string("length in a block without distance codes") + (after ? ", input left" : ""), w,
        INFLATE_INVALID_CODE, {}, 140);
  }
  {
    // Code-length code: 0, 1, 2 and 17, 2 bits each (00, 01, 10, 11), so the
    // runs of zeros are all 17s. Literal/length code: 'A' 1 bit (0), end of
    // block 2 (10), length 3 2 (11); one 1-bit distance code, distance 1.
    BitWriter w;
    header(w, 1, 2);
    w.bits(258 - 257, 5).bits(0, 5).bits(18 - 4, 4);  // HLIT 258, HDIST 1, HCLEN 18
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    for (int len : {0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2}) w.bits(len, 3);
    for (int n = 0; n < 6; ++n) w.code(3, 2).bits(7, 3);   // 17: 10 zeros, six times (0..59)
    w.code(3, 2).bits(2, 3);                               // 17: 5 zeros (60..64)
    w.code(1, 2);                                          // 1: 'A'
    for (int n = 0; n < 19; ++n) w.code(3, 2).bits(7, 3);  // 17: 10 zeros, 19 times (66..255)
    w.code(2, 2).code(2, 2);                               // 2: end of block, length 3
    w.code(1, 2);                                          // 1: distance 1
    w.code(0, 1).code(0, 1);                               // 'A' 'A'
    w.code(3, 2).code(0, 1);                               // length 3 at distance 1
    w.code(2, 2);                                          // end of block
    add("runs of zeros in code lengths written with 17", w, INFLATE_OK, text("AAAAA"), w.bytes().size());
  }
  {
    // Matches a word or more back that run on across the window's end with
    // input left, so that every loop meets the window's end mid-match.
    BitWriter w;
    header(w, 1, 1);
    Bytes want;
    for (int k = 0; k < 10; ++k) {
      fixed(w, 'a' + k);
      want.push_back(static_cast<uint8_t>('a' + k));
    }
    for (int m = 0; m < 200; ++m) {
      fixed_match(w, 258, 10);  // length 258 at distance 10
      for (int k = 0; k < 258; ++k) want.push_back(want[want.size() - 10]);
    }
    fixed(w, 'b');
    want.push_back('b');
    fixed(w, 256);
    add("matches across the window's end, input left", w, INFLATE_OK, want, w.bytes().size());
  }
  {
    // The fast loops meet the end of the block, then a stored block follows
    // from the next byte boundary.
    BitWriter w;
    header(w, 0, 1);
    fixed(w, 'a');
    fixed(w, 256);
    Bytes want = {'a'};
    stored(w, 1, 40, 0xFFFF ^ 40);
    for (int k = 0; k < 40; ++k) {
      w.byte(static_cast<uint8_t>(k * 5));
      want.push_back(static_cast<uint8_t>(k * 5));
    }
    add("fixed block's end, input left, then a stored block", w, INFLATE_OK, want, w.bytes().size());
  }
  for (bool last : {true, false}) {
    // A window of zeros first, which the distances may all reach into.
    BitWriter w;
    Bytes want(INFLATE_WINDOW_SIZE, 0);
    stored(w, 0, INFLATE_WINDOW_SIZE, 0xFFFF ^ INFLATE_WINDOW_SIZE);
    for (uint8_t b : want) w.byte(b);
    deep_codes_block(w, want, last);
    if (!last) {
      stored(w, 1, 30, 0xFFFF ^ 30);
      for (int k = 0; k < 30; ++k) {
        w.byte(static_cast<uint8_t>(k + 100));
        want.push_back(static_cast<uint8_t>(k + 100));
      }
    }
    add(std::string("codes of up to 15 bits, literal/length and distance") +
            (last ? ", the last ones near the input's end" : ", then a stored block"),
        w, INFLATE_OK, want, w.bytes().size());
  }
  return cases;
}

std::string describe(const Bytes& got, const Bytes& want) {
  return std::to_string(got.size()) + " bytes, want " + std::to_string(want.size());
}

}  // namespace

TEST(InflateEdgeCases, CraftedStreams) {
  for (const EdgeCase& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    ReferenceState state;
    if (!c.prior.empty()) reference_inflate(c.prior, state);
    const ReferenceOutcome ref = reference_inflate(c.stream, state);
    EXPECT_EQ(ref.result, c.result) << "reference";
    EXPECT_TRUE(ref.output == c.output) << "reference: " << describe(ref.output, c.output);
    EXPECT_EQ(ref.pulls, c.consumed) << "reference";
    EXPECT_EQ(ref.dry_pulls, c.dry_pulls) << "reference";

    for (bool in_pieces : {false, true}) {
      SCOPED_TRACE(in_pieces ? "in pieces" : "in memory");
      TestInflater ctx;
      if (!c.prior.empty()) {
        EXPECT_EQ(inflate_in_memory(*ctx, c.prior).result, INFLATE_OK);
      }
      const InflateOutcome got =
          in_pieces ? inflate_in_pieces(*ctx, c.stream) : inflate_in_memory(*ctx, c.stream, 1 << 17);
      EXPECT_EQ(got.result, c.result);
      EXPECT_TRUE(got.output == c.output) << describe(got.output, c.output);
      EXPECT_EQ(got.input_consumed, c.consumed);
      EXPECT_EQ(got.dry_pulls, c.dry_pulls);
    }
  }
}

// The distance code that takes the most table space of all (154 slots, see
// tools/build/table_bound.cc), in a block whose literal/length code is tiny: it
// still builds, and a match through it decodes.
TEST(InflateEdgeCases, LargestDistanceTablesFit) {
  const std::vector<uint16_t> distance_lengths = largest_distance_code();
  ASSERT_EQ(distance_lengths.size(), 30u);
  // Literal/length code: 'a' 1 bit (0), end of block 2 bits (10), length 3 2 bits (11).
  std::vector<uint16_t> literal_lengths(258, 0);
  literal_lengths['a'] = 1;
  literal_lengths[256] = 2;
  literal_lengths[257] = 2;

  BitWriter w;
  dynamic_header(w, 1, literal_lengths, distance_lengths);
  w.code(0, 1);             // 'a'
  w.code(3, 2).code(0, 1);  // length 3 at distance 1 (distance symbol 0, code 0)
  w.code(2, 2);             // end of block

  const Bytes want = text("aaaa");
  EXPECT_EQ(reference_inflate(w.bytes(), *std::make_unique<ReferenceState>()).output, want);
  for (bool in_pieces : {false, true}) {
    TestInflater ctx;
    const InflateOutcome got = in_pieces ? inflate_in_pieces(*ctx, w.bytes()) : inflate_in_memory(*ctx, w.bytes());
    EXPECT_EQ(got.result, INFLATE_OK);
    EXPECT_EQ(got.output, want);
  }
}

// After a stream that filled the window, matches whose copies run a word at a
// time right before bytes of that earlier stream, which the next matches
// then read: from up to a window back, from just ahead of where they write,
// and with periods shorter than a word across the window's start. Literals
// after them keep the stream long enough for the fast path to decode them.
TEST(InflateEdgeCases, MatchesBesideTheEarlierStreamsBytes) {
  if (!INFLATE_RING_WINDOW) GTEST_SKIP() << "only a ring window keeps an earlier stream's bytes to read";
  struct Op {
    int length, distance;  // a literal 'a' + n when distance is 0
  };
  const std::vector<std::vector<Op>> cases = {
      {{0, 0}, {3, 1}, {10, 32764}, {5, 32768}, {9, 32761}, {12, 32760}, {3, 32759}},
      {{0, 0}, {20, 3}, {4, 32767}, {258, 32766}, {17, 7}},
      {{0, 0}, {1, 0}, {258, 2}, {3, 32768}, {3, 9}, {40, 32765}},
      {{0, 0}, {1, 0}, {2, 0}, {5, 32758}, {8, 6}, {16, 32750}, {16, 8}, {24, 32757}},
      // Before the window's start, far from its end: all of the match, then
      // a match that runs on across the start.
      {{0, 0}, {1, 0}, {2, 0}, {30, 100}, {40, 50}, {10, 8}},
  };
  BitWriter before;
  stored(before, 1, INFLATE_WINDOW_SIZE, 0xFFFF ^ INFLATE_WINDOW_SIZE);
  std::vector<uint8_t> window(INFLATE_WINDOW_SIZE);
  for (size_t i = 0; i < window.size(); ++i) {
    window[i] = static_cast<uint8_t>(i * 7 + i / 256);
    before.byte(window[i]);
  }

  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c);
    BitWriter w;
    header(w, 1, 1);
    std::vector<uint8_t> model = window;
    Bytes want;
    size_t pos = 0;
    for (const Op& op : cases[c]) {
      if (op.distance == 0) {
        fixed(w, 'a' + op.length);
        model[pos++] = static_cast<uint8_t>('a' + op.length);
        want.push_back(model[pos - 1]);
        continue;
      }
      fixed_match(w, op.length, op.distance);
      for (int k = 0; k < op.length; ++k, ++pos) {
        model[pos] = model[(pos + INFLATE_WINDOW_SIZE - op.distance) % INFLATE_WINDOW_SIZE];
        want.push_back(model[pos]);
      }
    }
    for (int k = 0; k < 60; ++k) {
      fixed(w, 'z');
      model[pos++] = 'z';
      want.push_back('z');
    }
    fixed(w, 256);

    const ReferenceOutcome ref = [&] {
      ReferenceState state;
      reference_inflate(before.bytes(), state);
      return reference_inflate(w.bytes(), state);
    }();
    EXPECT_EQ(ref.result, INFLATE_OK);
    EXPECT_TRUE(ref.output == want) << "reference: " << describe(ref.output, want);
    for (bool in_pieces : {false, true}) {
      SCOPED_TRACE(in_pieces ? "in pieces" : "in memory");
      TestInflater ctx;
      ASSERT_EQ(inflate_in_memory(*ctx, before.bytes()).result, INFLATE_OK);
      const InflateOutcome got = in_pieces ? inflate_in_pieces(*ctx, w.bytes()) : inflate_in_memory(*ctx, w.bytes());
      EXPECT_EQ(got.result, INFLATE_OK);
      EXPECT_TRUE(got.output == want) << describe(got.output, want);
      EXPECT_EQ(got.input_consumed, w.bytes().size());
      EXPECT_EQ(memcmp(ctx->window, model.data(), INFLATE_WINDOW_SIZE), 0) << "the window left behind";
    }
  }
}

namespace {

// Stored blocks, none of them final, that hand on `data`.
void stored_blocks(BitWriter& w, const Bytes& data) {
  for (size_t at = 0; at < data.size();) {
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(data.size() - at, 65535));
    stored(w, 0, piece, 0xFFFF ^ piece);
    for (uint32_t k = 0; k < piece; ++k) w.byte(data[at + k]);
    at += piece;
  }
}

Bytes numbered(size_t size, uint32_t seed) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * seed) ^ (i >> 9));
  return data;
}

// Enough literals after a match that the fast loops, which keep a margin
// of input, decode the match themselves.
constexpr int TRAILING_LITERALS = 60;

}  // namespace

// A distance as far back as the stream has produced, and one byte further:
// at the stream's start, within its first window, at a whole window, and
// in a stream after one that filled the buffer and moved its window to the
// front. The console build refuses the further one as too far back; the
// Windows stub reads its window there. Every configuration must agree with
// the reference on the bytes taken up to the refusal.
TEST(InflateEdgeCases, DistancesAtTheStreamsStart) {
  struct Case {
    size_t produced;  // bytes before the match
    uint32_t distance;
    bool after_a_full_buffer;
  };
  const Case cases[] = {{0, 1, false},         {1, 1, false},         {1, 2, false},     {5, 5, false},
                        {5, 6, false},         {300, 300, false},     {300, 301, false}, {32767, 32767, false},
                        {32767, 32768, false}, {32768, 32768, false}, {10, 10, true},    {10, 11, true},
                        {0, 32768, true}};
  Bytes full_buffer = numbered(INFLATE_BUFFER_SIZE + 5000, 13);
  BitWriter first;
  stored_blocks(first, full_buffer);
  stored(first, 1, 0, 0xFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.produced << " bytes, then distance " << c.distance
                                    << (c.after_a_full_buffer ? ", after a full buffer" : ""));
    BitWriter w;
    stored_blocks(w, numbered(c.produced, 7));
    header(w, 1, 1);
    fixed_match(w, 3, static_cast<int>(c.distance));
    for (int k = 0; k < TRAILING_LITERALS; ++k) fixed(w, 'z');
    fixed(w, 256);

    Differ differ;
    if (c.after_a_full_buffer) {
      EXPECT_EQ(differ.check(first.bytes(), "a full buffer").result, INFLATE_OK);
    }
    const ReferenceOutcome want = differ.check(w.bytes(), "the stream");
    const bool too_far = !INFLATE_RING_WINDOW && c.distance > c.produced;
    EXPECT_EQ(want.result, too_far ? INFLATE_TOO_FAR_BACK : INFLATE_OK);
    if (too_far) {
      EXPECT_TRUE(want.output.empty()) << "nothing was drained before";
    }
    EXPECT_EQ(differ.failures(), 0);
  }
}

// Matches that run across the buffer's end, where it is drained and its
// window moves to the front (a ring window's end in the Windows stub),
// met at every phase of a match and of a round of the fast loops: after a
// run of stored bytes that stops short of the end by `short_of`, lengths up
// to 258 at distances of 1 to 32768, patterns shorter than a word among
// them, then distances that reach back across the move.
TEST(InflateEdgeCases, MatchesAcrossTheBuffersEnd) {
  struct Op {
    int length, distance;
  };
  const std::vector<Op> ops = {{258, 1},     {258, 7},   {100, 32768}, {258, 8},   {3, 9},
                               {258, 32768}, {17, 3},    {258, 2},     {40, 300},  {258, 5},
                               {258, 32760}, {5, 32768}, {258, 16384}, {3, 32768}, {9, 1}};
  for (size_t short_of : {1, 2, 3, 7, 8, 9, 40, 100, 257, 258, 300, 320, 2000}) {
    SCOPED_TRACE(testing::Message() << short_of << " bytes short of the end");
    // The second drain: the first with the move behind it.
    Bytes want = numbered(2 * INFLATE_BUFFER_SIZE - (INFLATE_RING_WINDOW ? 0 : INFLATE_WINDOW_SIZE) - short_of, 29);
    BitWriter w;
    stored_blocks(w, want);
    header(w, 1, 1);
    for (const Op& op : ops) {
      fixed_match(w, op.length, op.distance);
      for (int k = 0; k < op.length; ++k) want.push_back(want[want.size() - op.distance]);
      fixed(w, 'a' + op.length % 26);
      want.push_back(static_cast<uint8_t>('a' + op.length % 26));
    }
    for (int k = 0; k < TRAILING_LITERALS; ++k) fixed(w, 'z');
    want.insert(want.end(), TRAILING_LITERALS, 'z');
    fixed(w, 256);

    Differ differ;
    const ReferenceOutcome ref = differ.check(w.bytes(), "matches across the end");
    EXPECT_EQ(ref.result, INFLATE_OK);
    EXPECT_TRUE(ref.output == want) << describe(ref.output, want);
    EXPECT_EQ(differ.failures(), 0);
  }
}

// Long streams made almost wholly of the longest matches, at distances from
// 1 to 32767, through many drains of the buffer.
TEST(InflateEdgeCases, LongStreamsOfLongMatches) {
  Bytes data;
  for (uint32_t period : {1u, 2u, 3u, 7u, 8u, 9u, 31u, 258u, 1000u, 32767u}) {
    const Bytes pattern = sample_data(1, period, period);
    for (size_t k = 0; k < 160000; ++k) data.push_back(pattern[k % period]);
  }
  // libdeflate's, since zlib's matches stop short of 32767 back.
  for (int level : {6, 12}) {
    SCOPED_TRACE(testing::Message() << "libdeflate level " << level);
    const Bytes stream = libdeflate_raw(data, level);
    ASSERT_LT(stream.size(), data.size() / 20) << "the matches are long";
    Differ differ;
    const ReferenceOutcome ref = differ.check(stream, "long matches");
    EXPECT_EQ(ref.result, INFLATE_OK);
    EXPECT_TRUE(ref.output == data) << describe(ref.output, data);
    EXPECT_EQ(differ.failures(), 0);
  }
}

// Outputs of exactly one and two buffers, at the second drain and a byte to
// either side, from stored blocks (the exact path) and from a compressor's
// blocks (the fast loops): the sink gets the buffer as it fills, first
// whole, then what follows the window kept at its front, never an empty
// piece nor one larger than INFLATE_TAKE_MOST.
TEST(InflateEdgeCases, OutputsOfWholeBuffers) {
  const size_t first = INFLATE_BUFFER_SIZE;
  const size_t step = INFLATE_RING_WINDOW ? INFLATE_BUFFER_SIZE : INFLATE_BUFFER_SIZE - INFLATE_WINDOW_SIZE;
  for (size_t size : {first, 2 * first, first + step - 1, first + step, first + step + 1}) {
    const Bytes data = sample_data(0, size, static_cast<uint32_t>(size));
    BitWriter stored_stream;
    stored_blocks(stored_stream, data);
    stored(stored_stream, 1, 0, 0xFFFF);
    for (const Bytes& stream : {stored_stream.bytes(), zlib_raw(data, 6)}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, " << stream.size() << " in the stream");
      std::vector<uint32_t> pieces;
      for (size_t at = first; at <= size; at += step)
        pieces.push_back(static_cast<uint32_t>(pieces.empty() ? first : step));
      size_t drained = 0;
      for (uint32_t piece : pieces) drained += piece;
      if (size > drained) pieces.push_back(static_cast<uint32_t>(size - drained));

      TestInflater ctx;
      const InflateOutcome got = inflate_in_pieces(*ctx, stream);
      EXPECT_EQ(got.result, INFLATE_OK);
      EXPECT_TRUE(got.output == data) << describe(got.output, data);
      EXPECT_EQ(got.takes, pieces);
      for (uint32_t take : got.takes) EXPECT_LE(take, INFLATE_TAKE_MOST);
      Differ differ;
      EXPECT_EQ(differ.check(stream, "whole buffers").result, INFLATE_OK);
      EXPECT_EQ(differ.failures(), 0);
    }
  }
}
