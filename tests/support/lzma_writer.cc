/*
 * Encodes LZMA symbols one at a time with an adaptive binary range coder. Each public symbol
 * method first codes its decision bits (is_match, is_rep and the rep choices) under the current
 * state. It then sends its literal, length or distance bits through tree helpers that all end in
 * encode_bit, and finally advances state_, reps_ and decoded_ as a decoder would. shift_low moves
 * finished bytes into out_, holding back a byte that a later carry may still change. finish must
 * come last: it flushes the coder and puts the ZIP method 14 header in front.
 */
#include "lzma_writer.h"

#include <algorithm>

namespace {

// Probabilities are fractions of 2048 and start at 1024, even odds; each coded bit moves one a
// 32nd of the way toward the bit seen, and the range is renormalized once it drops below 2^24.
constexpr unsigned PROBABILITY_BITS = 11;
constexpr unsigned MOVE_BITS = 5;
constexpr uint32_t TOP = 1u << 24;

// States 0 to 3 go to 0, 4 to 9 drop by 3, 10 and 11 by 6, so 7 (just after a match) becomes 4.
unsigned after_literal(unsigned s) { return s < 4 ? 0 : s < 10 ? s - 3 : s - 6; }

// The slot of a distance less one: its highest bit's place, doubled, plus
// the bit below it.
unsigned slot_of(uint32_t distance) {
  // For 5 (binary 101) the top bit is 2 and the bit below it is 0, giving slot 4; 6 gives slot 5,
  // and 0xFFFFFFFF gives 63.
  if (distance < 4) return distance;
  unsigned top = 31;
  while (!(distance >> top)) --top;
  return 2 * top + ((distance >> (top - 1)) & 1);
}

}  // namespace

LzmaWriter::LzmaWriter(LzmaProperties properties) : properties_(properties) {
  // Treats p_ as one run of uint16_t, which relies on the struct holding nothing else.
  uint16_t* first = reinterpret_cast<uint16_t*>(&p_);
  std::fill(first, first + sizeof p_ / sizeof(uint16_t), uint16_t{1} << (PROBABILITY_BITS - 1));
}

void LzmaWriter::shift_low() {
  // A carry out of the low 32 bits reaches the byte held back and the 0xFF
  // bytes behind it.
  if (low_ < 0xFF000000u || low_ > 0xFFFFFFFFu) {
    const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t held = cache_;
    do {
      out_.push_back(static_cast<uint8_t>(held + carry));
      held = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  ++cache_size_;
  low_ = (low_ & 0x00FFFFFFu) << 8;
}

void LzmaWriter::encode_bit(uint16_t& probability, unsigned bit) {
  // At range 0xFFFFFFFF and probability 1024, bound is 0x7FFFFC00; a 0 keeps the lower part and
  // raises the probability to 1056, a 1 moves low_ past it and lowers it to 992.
  const uint32_t bound = (range_ >> PROBABILITY_BITS) * probability;
  if (bit == 0) {
    range_ = bound;
    probability += ((1u << PROBABILITY_BITS) - probability) >> MOVE_BITS;
  } else {
    low_ += bound;
    range_ -= bound;
    probability -= probability >> MOVE_BITS;
  }
  while (range_ < TOP) {
    range_ <<= 8;
    shift_low();
  }
}

// Even odds, most significant bit first: the range is halved and low_ takes the upper half for a
// 1.
void LzmaWriter::encode_direct(uint32_t value, unsigned count) {
  while (count-- > 0) {
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    while (range_ < TOP) {
      range_ <<= 8;
      shift_low();
    }
  }
}

// The node index starts at 1 and appends each bit, so the array needs 2^bits entries and entry 0
// goes unused.
void LzmaWriter::encode_tree(uint16_t* probabilities, unsigned bits, unsigned value) {
  unsigned node = 1;
  for (unsigned i = bits; i-- > 0;) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(probabilities[node], bit);
    node = node << 1 | bit;
  }
}

// Least significant bit first, over the same node numbering.
void LzmaWriter::encode_reverse_tree(uint16_t* probabilities, unsigned bits, unsigned value) {
  unsigned node = 1;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(probabilities[node], bit);
    node = node << 1 | bit;
  }
}

void LzmaWriter::encode_length(LzmaLengthCoder& coder, unsigned length) {
  // Length 12 gives 10: choice 1, choice2 0, then 2 in the mid tree of this position state. The
  // high tree is shared by all positions.
  unsigned value = length - 2;
  if (value < 8) {
    encode_bit(coder.choice, 0);
    encode_tree(coder.low[position_state()], LZMA_LENGTH_LOW_BITS, value);
  } else if (value < 16) {
    encode_bit(coder.choice, 1);
    encode_bit(coder.choice2, 0);
    encode_tree(coder.mid[position_state()], LZMA_LENGTH_MID_BITS, value - 8);
  } else {
    encode_bit(coder.choice, 1);
    encode_bit(coder.choice2, 1);
    encode_tree(coder.high, LZMA_LENGTH_HIGH_BITS, value - 16);
  }
}

void LzmaWriter::encode_distance(uint32_t distance, unsigned length) {
  // The shortest lengths each get their own slot tree; all longer ones share the last.
  const unsigned length_state = std::min(length - 2, LZMA_LENGTH_STATES - 1);
  const unsigned slot = slot_of(distance);
  encode_tree(p_.distance_slot[length_state], LZMA_DISTANCE_SLOT_BITS, slot);
  if (slot < 4) return;
  // Distance 5 has slot 4, so one bit follows, base is 4 and rest 1. The end marker's 0xFFFFFFFF
  // has slot 63, base 0xC0000000 and rest 0x3FFFFFFF.
  const unsigned following = (slot >> 1) - 1;
  const uint32_t base = (2u | (slot & 1)) << following;
  const uint32_t rest = distance - base;
  if (slot < LZMA_END_SLOT_INDEX) {
    // Offsetting by base - slot lays each slot's tree right after the one before, without overlap.
    encode_reverse_tree(p_.distance_special + base - slot, following, rest);
  } else {
    encode_direct(rest >> LZMA_ALIGN_BITS, following - LZMA_ALIGN_BITS);
    encode_reverse_tree(p_.align, LZMA_ALIGN_BITS, rest & ((1u << LZMA_ALIGN_BITS) - 1));
  }
}

// Counts every byte the symbols produce, including the zeros copy writes for sources before the
// start.
unsigned LzmaWriter::position_state() const { return decoded_.size() & ((1u << properties_.pb) - 1); }

// distance is zero-based, 0 being the last byte. Bytes go one at a time, so from "ab" copy(0, 3)
// gives "abbbb".
void LzmaWriter::copy(uint32_t distance, unsigned length) {
  for (unsigned i = 0; i < length; ++i)
    decoded_.push_back(distance < decoded_.size() ? decoded_[decoded_.size() - distance - 1] : 0);
}

void LzmaWriter::literal(uint8_t byte) {
  encode_bit(p_.is_match[state_][position_state()], 0);
  const unsigned previous = decoded_.empty() ? 0 : decoded_.back();
  const uint32_t position = static_cast<uint32_t>(decoded_.size()) & ((1u << properties_.lp) - 1);
  // With lc 3 and lp 0, a previous byte of 0xE1 picks coder 7.
  uint16_t* coder =
      p_.literal + LZMA_LITERAL_CODER_SIZE * ((position << properties_.lc) + (previous >> (8 - properties_.lc)));
  unsigned symbol = 1;
  // After a match or repeat, bits are coded in the context of the byte at rep0 until the first bit
  // that differs, then plainly.
  bool matched = state_ >= 7 && reps_[0] < decoded_.size();
  unsigned match_byte = matched ? decoded_[decoded_.size() - reps_[0] - 1] : 0;
  for (int i = 7; i >= 0; --i) {
    const unsigned bit = (byte >> i) & 1;
    if (matched) {
      const unsigned match_bit = (match_byte >> i) & 1;
      encode_bit(coder[((1 + match_bit) << 8) + symbol], bit);
      matched = match_bit == bit;
    } else {
      encode_bit(coder[symbol], bit);
    }
    symbol = symbol << 1 | bit;
  }
  decoded_.push_back(byte);
  state_ = after_literal(state_);
}

void LzmaWriter::match(uint32_t distance, unsigned length) {
  encode_bit(p_.is_match[state_][position_state()], 1);
  encode_bit(p_.is_rep[state_], 0);
  encode_length(p_.match_length, length);
  encode_distance(distance - 1, length);
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  reps_[0] = distance - 1;
  state_ = state_ < 7 ? 7 : 10;
  copy(distance - 1, length);
}

void LzmaWriter::repeat(unsigned which, unsigned length) {
  encode_bit(p_.is_match[state_][position_state()], 1);
  encode_bit(p_.is_rep[state_], 1);
  // is_rep0_long 1 tells this apart from short_repeat; for 1 to 3, the chosen distance moves to
  // the front and the newer ones shift back.
  if (which == 0) {
    encode_bit(p_.is_rep0[state_], 0);
    encode_bit(p_.is_rep0_long[state_][position_state()], 1);
  } else {
    encode_bit(p_.is_rep0[state_], 1);
    encode_bit(p_.is_rep1[state_], which == 1 ? 0 : 1);
    if (which > 1) encode_bit(p_.is_rep2[state_], which == 2 ? 0 : 1);
    const uint32_t distance = reps_[which];
    for (unsigned k = which; k > 0; --k) reps_[k] = reps_[k - 1];
    reps_[0] = distance;
  }
  encode_length(p_.rep_length, length);
  state_ = state_ < 7 ? 8 : 11;
  copy(reps_[0], length);
}

void LzmaWriter::short_repeat() {
  encode_bit(p_.is_match[state_][position_state()], 1);
  encode_bit(p_.is_rep[state_], 1);
  encode_bit(p_.is_rep0[state_], 0);
  encode_bit(p_.is_rep0_long[state_][position_state()], 0);
  state_ = state_ < 7 ? 9 : 11;
  copy(reps_[0], 1);
}

void LzmaWriter::end_marker() {
  encode_bit(p_.is_match[state_][position_state()], 1);
  encode_bit(p_.is_rep[state_], 0);
  encode_length(p_.match_length, 2);
  // decoded_ and state_ stay as they were.
  encode_distance(0xFFFFFFFF, 2);
}

std::vector<uint8_t> LzmaWriter::finish() {
  // Pushes out the held byte and the four bytes of low_.
  for (int i = 0; i < 5; ++i) shift_low();
  std::vector<uint8_t> data(LZMA_ZIP_HEADER_SIZE + out_.size());
  data[2] = LZMA_PROPERTIES_SIZE;
  // Defaults lc 3, lp 0, pb 2 give (2*5+0)*9+3 = 93. Bytes 0, 1 and 3 stay zero: version 0.0 and
  // the high byte of the properties size.
  data[4] = static_cast<uint8_t>((properties_.pb * 5u + properties_.lp) * 9u + properties_.lc);
  for (int i = 0; i < 4; ++i) data[5 + i] = static_cast<uint8_t>(properties_.dictionary_size >> (8 * i));
  std::copy(out_.begin(), out_.end(), data.begin() + LZMA_ZIP_HEADER_SIZE);
  return data;
}
