// A second Deflate decoder, kept as plain as the decoder's description, used
// as the oracle for the production one. It shares no code with src/codec: its
// own bit buffer, its own table builder, its own decoding loops. It is slow on
// purpose (one byte pulled at a time, one byte copied at a time) and must
// stay that way: its worth is that it is obviously right. It names its
// failures with the decoder's result causes, so that the two can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/inflate.h"

constexpr size_t REFERENCE_WINDOW_SIZE = 32768;

// What one stream leaves behind for the next: the byte source's cell keeps
// the last byte it delivered, which is what an exhausted source hands out
// again, and a ring window (the Windows stub's) is never cleared.
//
// `buffer` is the decoder's buffer as this build makes it: 0 for the ring
// window, where a distance before the stream's start reads the window and
// the output is drained every 32768 bytes; else the console build's size, where
// such a distance is INFLATE_TOO_FAR_BACK and the output is drained when the
// buffer fills, first after `buffer` bytes, then after every `buffer` less
// 32768 more.
struct ReferenceState {
  std::vector<uint8_t> window = std::vector<uint8_t>(REFERENCE_WINDOW_SIZE);
  uint16_t input_byte = 0;
  size_t buffer = INFLATE_RING_WINDOW ? 0 : INFLATE_BUFFER_SIZE;
};

struct ReferenceOutcome {
  InflateResult result = INFLATE_OK;
  std::vector<uint8_t> output;  // every byte handed on by a window drain
  size_t pulls = 0;             // bytes the source delivered
  unsigned dry_pulls = 0;       // pulls from the exhausted source
};

ReferenceOutcome reference_inflate(const std::vector<uint8_t>& stream, ReferenceState& state);
// The same with a window alone (32768 bytes, in and out) and a source cell of 0.
ReferenceOutcome reference_inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& window);

// The tables of one code as the builder lays them out. tables[0] is the
// first-level table; a link slot names its next-level table by index in
// `tables`. No tables at all stands for the null table.
struct ReferenceSlot {
  uint8_t op = 0;
  uint8_t bits = 0;
  uint16_t value = 0;
  int subtable = -1;
};
struct ReferenceCode {
  // INFLATE_OK for a complete code, else INFLATE_INCOMPLETE_CODE or
  // INFLATE_OVERSUBSCRIBED_CODE.
  InflateResult result = INFLATE_OK;
  int lookup_bits = 0;
  std::vector<std::vector<ReferenceSlot>> tables;
};
ReferenceCode reference_build_code_table(const uint16_t* lengths, int count, int simple_count,
                                         const uint16_t* base_list, const uint16_t* extra_list, int requested_bits);

// Writes a stream bit by bit, lowest bit first, the way Deflate packs it.
class BitWriter {
 public:
  // `count` bits of `value`, lowest first (header fields, extra bits); bits
  // past the 32 of `value` are zeros.
  BitWriter& bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put(i < 32 ? (value >> i) & 1 : 0);
    return *this;
  }
  // A Huffman code of `length` bits, its most significant bit first.
  BitWriter& code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
    return *this;
  }
  // Pads with zero bits to a byte boundary.
  BitWriter& align() {
    while (used_ != 0) put(0);
    return *this;
  }
  BitWriter& byte(uint8_t value) { return bits(value, 8); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void put(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};
