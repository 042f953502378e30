#include "reference_inflate.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The RFC 1951 constants, written out again here rather than borrowed from the
// decoder under test. Length symbols 286 and 287 carry 99 extra bits, which
// makes their slots invalid.
const uint16_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint16_t LEN_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                               35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LEN_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint8_t END_OF_BLOCK = 15;
constexpr uint8_t LITERAL = 16;
constexpr uint8_t INVALID = 99;
constexpr unsigned IO_PIECE = 2048;

uint32_t mask(unsigned n) { return (1u << n) - 1; }

[[noreturn]] void broken(const char* what) {
  fprintf(stderr, "reference inflate: %s\n", what);
  abort();
}

// Thrown by a pull that finds the source exhausted for the second time.
struct SourceDry {};

class Decoder {
 public:
  Decoder(const std::vector<uint8_t>& stream, ReferenceState& state, ReferenceOutcome& outcome)
      : stream_(stream), state_(state), out_(outcome) {
    if (state_.window.size() != REFERENCE_WINDOW_SIZE) broken("window must hold 32768 bytes");
  }

  InflateResult inflate_stream() {
    window_pos_ = 0;
    next_drain_ = state_.buffer;
    bit_buffer_ = 0;
    bit_count_ = 0;
    try {
      int final_block = 0;
      do {
        InflateResult result = decode_block(final_block);
        if (result != INFLATE_OK) return result;
      } while (!final_block);
    } catch (const SourceDry&) {
      return INFLATE_CUT_SHORT;
    }
    if (state_.buffer)
      out_.output.insert(out_.output.end(), stream_out_.begin() + static_cast<ptrdiff_t>(drained_), stream_out_.end());
    else
      drain(window_pos_);
    return INFLATE_OK;
  }

 private:
  // The byte source, one byte per call. An exhausted source leaves the cell as
  // it is, so its last byte is used again; the second such pull ends the stream.
  void pull_byte() {
    if (next_ < stream_.size()) {
      state_.input_byte = stream_[next_++];
      ++out_.pulls;
    } else if (++out_.dry_pulls > 1) {
      throw SourceDry{};
    }
  }

  void need(unsigned n) {
    if (n > 16) broken("more than 16 bits needed at once");
    while (bit_count_ < n) {
      pull_byte();
      bit_buffer_ |= static_cast<uint32_t>(state_.input_byte) << bit_count_;
      bit_count_ += 8;
    }
    if (bit_count_ > 23) broken("bit buffer above 23 bits");
  }

  void drop(unsigned n) {
    if (n > bit_count_) broken("dropping bits not held");
    bit_buffer_ >>= n;
    bit_count_ -= n;
  }

  void drain(unsigned count) {
    unsigned from = 0;
    while (count > 0) {
      unsigned piece = IO_PIECE - output_count_;
      if (piece > count) piece = count;
      out_.output.insert(out_.output.end(), state_.window.begin() + from, state_.window.begin() + from + piece);
      from += piece;
      output_count_ += piece;
      if (output_count_ == IO_PIECE) output_count_ = 0;  // the buffer is flushed
      count -= piece;
    }
  }

  void put(uint8_t byte) {
    if (state_.buffer) {
      stream_out_.push_back(byte);
      if (stream_out_.size() == next_drain_) {
        out_.output.insert(out_.output.end(), stream_out_.begin() + static_cast<ptrdiff_t>(drained_),
                           stream_out_.end());
        drained_ = stream_out_.size();
        next_drain_ += state_.buffer - REFERENCE_WINDOW_SIZE;
      }
      return;
    }
    state_.window[window_pos_] = byte;
    window_pos_ += 1;
    if (window_pos_ == REFERENCE_WINDOW_SIZE) {
      drain(REFERENCE_WINDOW_SIZE);
      window_pos_ = 0;
    }
  }

  InflateResult decode_block(int& final_block) {
    need(1);
    final_block = bit_buffer_ & 1;
    drop(1);
    need(2);
    unsigned type = bit_buffer_ & 3;
    drop(2);
    switch (type) {
      case 0:
        return decode_stored_block();
      case 1:
        return decode_fixed_block();
      case 2:
        return decode_dynamic_block();
      default:
        return INFLATE_BAD_BLOCK_TYPE;
    }
  }

  // A stored block never reads ahead, so any pull from an exhausted source
  // while reading one means the stream was cut short.
  InflateResult decode_stored_block() {
    const uint32_t dry_before = out_.dry_pulls;
    drop(bit_count_ % 8);
    need(16);
    if (out_.dry_pulls != dry_before) return INFLATE_CUT_SHORT;
    uint32_t len = bit_buffer_ & 0xFFFF;
    drop(16);
    need(16);
    if (out_.dry_pulls != dry_before) return INFLATE_CUT_SHORT;
    uint32_t nlen = bit_buffer_ & 0xFFFF;
    if (len != (~nlen & 0xFFFF)) return INFLATE_STORED_LENGTH_MISMATCH;
    drop(16);
    for (uint32_t i = 0; i < len; ++i) {
      need(8);
      if (out_.dry_pulls != dry_before) return INFLATE_CUT_SHORT;
      put(static_cast<uint8_t>(bit_buffer_));
      drop(8);
    }
    return INFLATE_OK;
  }

  // The tables' first-level widths are the production decoder's exact path's,
  // not a free choice: how far a decoder reads ahead of a stream's end follows
  // from them, and every configuration must take the input the exact path
  // takes (see "The same input consumed" in src/codec/inflate_loop.h).
  InflateResult decode_fixed_block() {
    uint16_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    ReferenceCode literals = reference_build_code_table(lengths, 288, 257, LEN_BASE, LEN_EXTRA, 7);
    if (literals.result != INFLATE_OK) return literals.result;
    for (int s = 0; s < 30; ++s) lengths[s] = 5;
    // The fixed distance code is incomplete, which only it may be.
    ReferenceCode distances = reference_build_code_table(lengths, 30, 0, DIST_BASE, DIST_EXTRA, 5);
    if (distances.result != INFLATE_OK && distances.result != INFLATE_INCOMPLETE_CODE) return distances.result;
    return decode_codes(literals, distances);
  }

  InflateResult decode_dynamic_block() {
    need(5);
    const int hlit = 257 + static_cast<int>(bit_buffer_ & 31);
    drop(5);
    need(5);
    const int hdist = 1 + static_cast<int>(bit_buffer_ & 31);
    drop(5);
    need(4);
    const int hclen = 4 + static_cast<int>(bit_buffer_ & 15);
    drop(4);
    if (hlit > 286 || hdist > 30) return INFLATE_TOO_MANY_CODES;

    uint16_t code_length_lengths[19] = {};
    for (int j = 0; j < hclen; ++j) {
      need(3);
      code_length_lengths[ORDER[j]] = static_cast<uint16_t>(bit_buffer_ & 7);
      drop(3);
    }
    ReferenceCode cl = reference_build_code_table(code_length_lengths, 19, 19, nullptr, nullptr, 7);
    if (cl.result != INFLATE_OK) return cl.result;

    const int total = hlit + hdist;
    uint16_t lengths[316] = {};
    int i = 0;
    uint16_t previous = 0;
    while (i < total) {
      need(cl.lookup_bits);
      if (cl.tables.empty()) return INFLATE_INVALID_CODE;  // a code without symbols decodes nothing
      const ReferenceSlot& slot = cl.tables[0][bit_buffer_ & mask(cl.lookup_bits)];
      drop(slot.bits);
      const unsigned v = slot.value;
      if (v <= 15) {
        lengths[i++] = static_cast<uint16_t>(v);
        previous = static_cast<uint16_t>(v);
        continue;
      }
      unsigned extra = v == 16 ? 2 : v == 17 ? 3 : 7;
      int repeat = (v == 18 ? 11 : 3);
      need(extra);
      repeat += static_cast<int>(bit_buffer_ & mask(extra));
      drop(extra);
      if (i + repeat > total) return INFLATE_REPEAT_PAST_END;
      if (v != 16) previous = 0;
      while (repeat-- > 0) lengths[i++] = previous;
    }

    ReferenceCode literals = reference_build_code_table(lengths, hlit, 257, LEN_BASE, LEN_EXTRA, 9);
    if (literals.result != INFLATE_OK) return literals.result;
    ReferenceCode distances = reference_build_code_table(lengths + hlit, hdist, 0, DIST_BASE, DIST_EXTRA, 6);
    if (distances.result != INFLATE_OK) return distances.result;
    return decode_codes(literals, distances);
  }

  // Needs the first-level bits, follows links; null for an invalid code.
  const ReferenceSlot* lookup(const ReferenceCode& code) {
    need(code.lookup_bits);
    if (code.tables.empty()) return nullptr;
    const ReferenceSlot* slot = &code.tables[0].at(bit_buffer_ & mask(code.lookup_bits));
    while (slot->op > LITERAL) {
      if (slot->op == INVALID) return nullptr;
      drop(slot->bits);
      unsigned e = slot->op - LITERAL;
      need(e);
      slot = &code.tables.at(slot->subtable).at(bit_buffer_ & mask(e));
    }
    drop(slot->bits);
    return slot;
  }

  InflateResult decode_codes(const ReferenceCode& literals, const ReferenceCode& distances) {
    for (;;) {
      const ReferenceSlot* slot = lookup(literals);
      if (!slot) return INFLATE_INVALID_CODE;
      if (slot->op == LITERAL) {
        put(static_cast<uint8_t>(slot->value));
        continue;
      }
      if (slot->op == END_OF_BLOCK) return INFLATE_OK;
      need(slot->op);
      uint32_t length = slot->value + (bit_buffer_ & mask(slot->op));
      drop(slot->op);

      slot = lookup(distances);
      if (!slot) return INFLATE_INVALID_CODE;
      need(slot->op);
      const uint32_t distance = slot->value + (bit_buffer_ & mask(slot->op));
      uint32_t source = (window_pos_ - distance) & 0xFFFF;
      drop(slot->op);

      if (state_.buffer) {
        if (distance > stream_out_.size()) return INFLATE_TOO_FAR_BACK;
        for (; length > 0; --length) put(stream_out_[stream_out_.size() - distance]);
        continue;
      }

      while (length > 0) {
        source %= REFERENCE_WINDOW_SIZE;
        uint32_t piece = REFERENCE_WINDOW_SIZE - (source > window_pos_ ? source : window_pos_);
        if (piece > length) piece = length;
        length -= piece;
        for (uint32_t k = 0; k < piece; ++k) state_.window[window_pos_++] = state_.window[source++];
        if (window_pos_ == REFERENCE_WINDOW_SIZE) {
          drain(REFERENCE_WINDOW_SIZE);
          window_pos_ = 0;
        }
      }
    }
  }

  const std::vector<uint8_t>& stream_;
  ReferenceState& state_;
  ReferenceOutcome& out_;
  size_t next_ = 0;
  uint32_t window_pos_ = 0;
  // The console build's buffer: every byte of the stream, those handed on,
  // and where the buffer next fills.
  std::vector<uint8_t> stream_out_;
  size_t drained_ = 0;
  size_t next_drain_ = 0;
  uint32_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  unsigned output_count_ = 0;
};

}  // namespace

ReferenceCode reference_build_code_table(const uint16_t* lengths, int count, int simple_count,
                                         const uint16_t* base_list, const uint16_t* extra_list, int requested_bits) {
  ReferenceCode code;
  if (count > 288) broken("more than 288 symbols");

  // 1. Codes per length.
  int c[17] = {};
  for (int s = 0; s < count; ++s) {
    if (lengths[s] > 16) broken("code length above 16");
    ++c[lengths[s]];
  }
  // 2. No codes at all: the null table.
  if (c[0] == count) {
    code.lookup_bits = 0;
    return code;
  }
  // 3. First-level width.
  int min = 1, max = 16;
  while (c[min] == 0) ++min;
  while (c[max] == 0) --max;
  const int w = requested_bits < min ? min : requested_bits > max ? max : requested_bits;
  code.lookup_bits = w;
  // 4. Code space; the unused part becomes invalid codes of the longest length.
  long free = 1L << min;
  for (int n = min; n < max; ++n) {
    free -= c[n];
    if (free < 0) {
      code.result = INFLATE_OVERSUBSCRIBED_CODE;
      return code;
    }
    free *= 2;
  }
  free -= c[max];
  if (free < 0) {
    code.result = INFLATE_OVERSUBSCRIBED_CODE;
    return code;
  }
  const bool added = free > 0;
  c[max] += static_cast<int>(free);

  // 5. Canonical order.
  std::vector<int> canonical;
  for (int k = 1; k <= 16; ++k)
    for (int s = 0; s < count; ++s)
      if (lengths[s] == k) canonical.push_back(s);

  // 6. Fill the tables code by code.
  uint32_t i = 0;  // the current code, bit-reversed
  int h = -1;
  int wd = -w;
  int table_at[17] = {};
  uint32_t remembered[17] = {};
  ReferenceSlot slot;
  size_t next = 0;
  for (int k = min; k <= max; ++k) {
    for (int a = c[k] - 1; a >= 0; --a) {
      // 6.1 Open tables down to the level that holds a code of k bits.
      while (k > wd + w) {
        h += 1;
        wd += w;
        int j = k - wd;
        const int z = (max - wd < w) ? max - wd : w;
        if ((1L << j) > a + 1) {
          long f = (1L << j) - (a + 1);
          for (;;) {
            j += 1;
            if (j >= z) break;
            f *= 2;
            if (f <= c[wd + j]) break;
            f -= c[wd + j];
          }
        }
        code.tables.emplace_back(size_t{1} << j);
        table_at[h] = static_cast<int>(code.tables.size()) - 1;
        if (h > 0) {
          if ((i >> wd) != 0) broken("a sub-table opened in the middle of its prefix");
          remembered[h] = i;
          ReferenceSlot link;
          link.op = static_cast<uint8_t>(LITERAL + j);
          link.bits = static_cast<uint8_t>(w);
          link.subtable = table_at[h];
          code.tables.at(table_at[h - 1]).at(i >> (wd - w)) = link;
        } else {
          remembered[0] = 0;
        }
      }
      // 6.2 The slot.
      slot.bits = static_cast<uint8_t>(k - wd);
      if (next == canonical.size()) {
        slot.op = INVALID;  // value stays that of the slot before
      } else {
        const int s = canonical[next++];
        if (s < simple_count) {
          slot.op = s < 256 ? LITERAL : END_OF_BLOCK;
          slot.value = static_cast<uint16_t>(s);
        } else {
          slot.op = static_cast<uint8_t>(extra_list[s - simple_count]);
          slot.value = base_list[s - simple_count];
        }
      }
      // 6.3 Every index whose low k - wd bits are the code's.
      std::vector<ReferenceSlot>& table = code.tables[table_at[h]];
      for (size_t index = i >> wd; index < table.size(); index += size_t{1} << (k - wd)) table[index] = slot;
      // 6.4 Next code of k bits, bit-reversed.
      uint32_t bit = 1u << (k - 1);
      while (i & bit) {
        i &= ~bit;
        bit >>= 1;
      }
      i |= bit;
      // 6.5 Back up to the level this code's prefix belongs to.
      while ((i & mask(wd)) != remembered[h]) {
        h -= 1;
        wd -= w;
        if (h < 0) broken("table level below the first");
      }
    }
  }
  // 7.
  code.result = (added && max != 1) ? INFLATE_INCOMPLETE_CODE : INFLATE_OK;
  return code;
}

ReferenceOutcome reference_inflate(const std::vector<uint8_t>& stream, ReferenceState& state) {
  ReferenceOutcome outcome;
  Decoder decoder(stream, state, outcome);
  outcome.result = decoder.inflate_stream();
  return outcome;
}

ReferenceOutcome reference_inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& window) {
  ReferenceState state;
  state.window.swap(window);
  ReferenceOutcome outcome = reference_inflate(stream, state);
  state.window.swap(window);
  return outcome;
}
