// An LZMA encoder of single symbols, for streams no compressor makes: the
// test says which literal, match, repeat or end marker comes next, and the
// writer codes it with the model the format gives, whatever it means (a
// distance before the start, a match past the size). Written for the tests
// from the format alone; it shares only the probability layout with the
// decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/lzma_decode.h"

class LzmaWriter {
 public:
  explicit LzmaWriter(LzmaProperties properties = {3, 0, 2, 1u << 16});

  void literal(uint8_t byte);
  // A new distance (1 is the byte before) and a length of 2 to 273.
  void match(uint32_t distance, unsigned length);
  // The `which`th last distance (0 to 3) again, for 2 to 273 bytes.
  void repeat(unsigned which, unsigned length);
  // One byte from the last distance.
  void short_repeat();
  void end_marker();
  // The header (version 0.0, properties) and the flushed stream.
  std::vector<uint8_t> finish();

  // What the symbols so far decode to, where they reach only back into it.
  const std::vector<uint8_t>& decoded() const { return decoded_; }

 private:
  void encode_bit(uint16_t& probability, unsigned bit);
  void encode_direct(uint32_t value, unsigned count);
  void encode_tree(uint16_t* probabilities, unsigned bits, unsigned value);
  void encode_reverse_tree(uint16_t* probabilities, unsigned bits, unsigned value);
  void encode_length(LzmaLengthCoder& coder, unsigned length);
  void encode_distance(uint32_t distance, unsigned length);
  void shift_low();
  void copy(uint32_t distance, unsigned length);
  unsigned position_state() const;

  LzmaProperties properties_;
  LzmaProbabilities p_{};
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  std::vector<uint8_t> out_;
  unsigned state_ = 0;
  uint32_t reps_[4] = {0, 0, 0, 0};
  std::vector<uint8_t> decoded_;
};
