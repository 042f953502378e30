// A generator of valid raw Deflate streams that compressors rarely write:
// deep and lopsided codes, codes with one symbol or none, repeat codes
// anywhere in the code lengths, distances reaching before the stream's start
// (in the console build, where that is an error, in some of them only).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "reference_inflate.h"

// Streams of dynamic blocks only, whose look-ahead outruns the next code's:
// NARROW, a literal/length code of a few short codes and a distance code of
// long ones, so that the decoder reads ahead further for a distance than for
// the next literal; TINY, three 1- and 2-bit literal/length codes, one
// distance code and a few symbols right after the code lengths, whose
// lookups read further ahead than the block's codes.
enum class Shape { ANY, NARROW, TINY };

// The canonical Huffman codes for the given code lengths, first bit highest
// (what BitWriter::code writes), 0 for a symbol without a code.
std::vector<uint32_t> canonical_codes(const std::vector<uint16_t>& lengths);

class StreamGenerator {
 public:
  explicit StreamGenerator(uint32_t seed, Shape shape = Shape::ANY);
  // A stream of one to five blocks, the last marked final.
  std::vector<uint8_t> stream();

 private:
  void stored(BitWriter& out);
  void fixed(BitWriter& out);
  void dynamic(BitWriter& out);
  void symbols(BitWriter& out, const std::vector<uint16_t>& lit, const std::vector<uint16_t>& dist,
               const std::vector<int>& literals, const std::vector<int>& lengths, const std::vector<int>& distances);

  std::mt19937 rng_;
  bool narrow_, tiny_;
  // The current stream's output so far, and whether its distances may reach
  // before its start.
  size_t produced_ = 0;
  bool anywhere_ = true;
};
