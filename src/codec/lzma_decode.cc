#include "codec/lzma_decode.h"

#include <cstddef>
#include <cstring>

// Format notes. The stream is one binary range code. The decoder holds a
// range and the code (where the encoder's number lies within it); each bit
// splits the range at a point given by the bit's probability of being 0,
// and whenever the range falls below 2^24 it takes one more byte of input,
// exactly when the encoder put one out. The encoder's first byte is always
// 0, and its last five spell out its final low end in full, so a stream read
// to its end leaves the code at 0 and the source empty.
//
// A symbol is a literal, a match (a new distance and a length), a repeat of
// one of the last four distances with a length, or a single byte at the last
// distance. Which one, and how a literal is coded, depends on a state of
// twelve that remembers the kinds of the last few symbols. The end marker is
// a match whose distance is 2^32 - 1.

// The Windows stub's profile (TOVRIN_WINDOWS_PROFILE) is made for size: the
// steps that the speed build copies into the decoding loop, so that the
// range coder's state stays in registers, are functions called there, one
// bit decoder serves every bit, one literal decoder every literal, and a
// match is put a byte at a time, as a literal is.
#ifdef TOVRIN_WINDOWS_PROFILE
#define LZMA_STEP [[gnu::noinline]]
constexpr bool COMPACT = true;
#else
#define LZMA_STEP [[gnu::always_inline]] inline
constexpr bool COMPACT = false;
#endif

namespace {

constexpr uint32_t RANGE_TOP = 1u << 24;
constexpr unsigned PROBABILITY_BITS = 11;
constexpr uint16_t PROBABILITY_ONE = 1u << PROBABILITY_BITS;
constexpr unsigned MOVE_BITS = 5;
// Where a 1 moves a probability: p - (p >> MOVE_BITS) is p + ((ONE_TARGET
// - p) >> MOVE_BITS) with an arithmetic shift, as a 0 moves it towards
// PROBABILITY_ONE; one formula serves both without a branch.
constexpr int ONE_TARGET = (1 << MOVE_BITS) - 1;
constexpr uint32_t END_MARKER_DISTANCE = 0xFFFFFFFF;
constexpr unsigned MATCH_LENGTH_MIN = 2;
constexpr unsigned LITERAL_PROPERTY_VALUES = 9 * 5 * 5;  // lc 0..8, lp 0..4, pb 0..4
// States below this follow a literal.
constexpr unsigned LITERAL_STATES = 7;
constexpr unsigned DISTANCE_SLOTS_DIRECT = 4;
// Matches are copied in words of this many bytes where the distance is as long.
constexpr uint32_t COPY_WORD = 8;

static_assert(sizeof(LzmaProbabilities) % sizeof(uint16_t) == 0 &&
                  offsetof(LzmaProbabilities, literal) + sizeof(LzmaProbabilities::literal) ==
                      sizeof(LzmaProbabilities),
              "the probabilities are one run of 16-bit words, the literal coders last");

// The range decoder's state, a local of unlzma_stream that every helper
// taking it is inlined into, so that the range, the code and the input
// pointer stay in registers; the source is brought up to date where it is
// refilled and where the stream ends.
struct RangeDecoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* next;
  const uint8_t* end;
};

// Where the source is exhausted, a 0 stands in, and the pull is counted.
[[gnu::noinline]] uint8_t pull_byte(LzmaDecoder& d) {
  InflateSource& source = *d.source;
  if (!source.refill(source) || source.avail == 0) {
    ++d.dry_pulls;
    return 0;
  }
  --source.avail;
  return *source.next++;
}

// The source's next byte, once the decoder's own pointer has reached its end.
inline uint8_t refill_byte(LzmaDecoder& d, RangeDecoder& rc) {
  InflateSource& source = *d.source;
  source.next = rc.next;
  source.avail = 0;
  const uint8_t byte = pull_byte(d);
  rc.next = source.next;
  rc.end = source.next + source.avail;
  return byte;
}

inline void sync_source(InflateSource& source, const RangeDecoder& rc) {
  source.next = rc.next;
  source.avail = static_cast<uint32_t>(rc.end - rc.next);
}

// Whether the source holds another byte, refilling it where it is empty.
inline bool more_input(LzmaDecoder& d, RangeDecoder& rc) {
  if (rc.next != rc.end) return true;
  InflateSource& source = *d.source;
  source.next = rc.next;
  source.avail = 0;
  const bool more = source.refill(source) && source.avail > 0;
  rc.next = source.next;
  rc.end = source.next + source.avail;
  return more;
}

LZMA_STEP void normalize(LzmaDecoder& d, RangeDecoder& rc) {
  if (rc.range < RANGE_TOP) {
    rc.range <<= 8;
    rc.code = rc.code << 8 | (__builtin_expect(rc.next != rc.end, 1) ? *rc.next++ : refill_byte(d, rc));
  }
}

// A probability stays within [31, 2017], so neither part of a split is ever
// empty, whatever the input. This one branches on the bit, for the bits
// that choose what the decoder does next.
LZMA_STEP unsigned decode_bit(LzmaDecoder& d, RangeDecoder& rc, uint16_t& probability) {
  const uint32_t bound = (rc.range >> PROBABILITY_BITS) * probability;
  unsigned bit;
  if (rc.code < bound) {
    rc.range = bound;
    probability += (PROBABILITY_ONE - probability) >> MOVE_BITS;
    bit = 0;
  } else {
    rc.range -= bound;
    rc.code -= bound;
    probability -= probability >> MOVE_BITS;
    bit = 1;
  }
  normalize(d, rc);
  return bit;
}

// The same without a branch on the bit, for the bits of a value (a
// literal, a length, a distance), which are the least predictable.
LZMA_STEP unsigned decode_value_bit(LzmaDecoder& d, RangeDecoder& rc, uint16_t& probability) {
  if (COMPACT) return decode_bit(d, rc, probability);
  const uint32_t bound = (rc.range >> PROBABILITY_BITS) * probability;
  const unsigned bit = rc.code >= bound;
  const uint32_t ones = 0u - bit;
  rc.code -= bound & ones;
  rc.range = ((rc.range - bound) & ones) | (bound & ~ones);
  const int target = PROBABILITY_ONE - ((PROBABILITY_ONE - ONE_TARGET) & static_cast<int>(ones));
  probability = static_cast<uint16_t>(probability + ((target - probability) >> MOVE_BITS));
  normalize(d, rc);
  return bit;
}

// Bits of probability one half, highest first.
uint32_t decode_direct_bits(LzmaDecoder& d, RangeDecoder& rc, unsigned count) {
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    rc.range >>= 1;
    const uint32_t bit = rc.code >= rc.range;
    rc.code -= rc.range & (0u - bit);
    value = value << 1 | bit;
    normalize(d, rc);
  }
  return value;
}

// `bits` bits, highest first, each under the probability its prefix picks.
LZMA_STEP unsigned decode_tree(LzmaDecoder& d, RangeDecoder& rc, uint16_t* probabilities, unsigned bits) {
  unsigned node = 1;
  for (unsigned i = 0; i < bits; ++i) node = node << 1 | decode_value_bit(d, rc, probabilities[node]);
  return node - (1u << bits);
}

// The same tree, with the value's bits lowest first.
LZMA_STEP unsigned decode_reverse_tree(LzmaDecoder& d, RangeDecoder& rc, uint16_t* probabilities, unsigned bits) {
  unsigned node = 1, value = 0;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = decode_value_bit(d, rc, probabilities[node]);
    node = node << 1 | bit;
    value |= bit << i;
  }
  return value;
}

// The length less MATCH_LENGTH_MIN: 0 to 271.
LZMA_STEP unsigned decode_length(LzmaDecoder& d, RangeDecoder& rc, LzmaLengthCoder& coder, unsigned position_state) {
  if (!decode_bit(d, rc, coder.choice)) return decode_tree(d, rc, coder.low[position_state], LZMA_LENGTH_LOW_BITS);
  if (!decode_bit(d, rc, coder.choice2))
    return (1u << LZMA_LENGTH_LOW_BITS) + decode_tree(d, rc, coder.mid[position_state], LZMA_LENGTH_MID_BITS);
  return (1u << LZMA_LENGTH_LOW_BITS) + (1u << LZMA_LENGTH_MID_BITS) +
         decode_tree(d, rc, coder.high, LZMA_LENGTH_HIGH_BITS);
}

// The distance less one. A slot gives the distance's highest two bits and
// how many follow; below slot 14 they come from a reverse tree of the slot's
// own, above it as direct bits with the lowest four from the align tree.
LZMA_STEP uint32_t decode_distance(LzmaDecoder& d, RangeDecoder& rc, unsigned length) {
  LzmaProbabilities& p = d.probabilities;
  const unsigned length_state = length < LZMA_LENGTH_STATES - 1 ? length : LZMA_LENGTH_STATES - 1;
  const unsigned slot = decode_tree(d, rc, p.distance_slot[length_state], LZMA_DISTANCE_SLOT_BITS);
  if (slot < DISTANCE_SLOTS_DIRECT) return slot;
  const unsigned following = (slot >> 1) - 1;
  const uint32_t base = (2u | (slot & 1)) << following;
  if (slot < LZMA_END_SLOT_INDEX) return base + decode_reverse_tree(d, rc, p.distance_special + base - slot, following);
  const uint32_t middle = decode_direct_bits(d, rc, following - LZMA_ALIGN_BITS) << LZMA_ALIGN_BITS;
  return base + middle + decode_reverse_tree(d, rc, p.align, LZMA_ALIGN_BITS);
}

// A literal's eight bits.
LZMA_STEP unsigned decode_literal(LzmaDecoder& d, RangeDecoder& rc, uint16_t* coder) {
  unsigned symbol = 1;
  for (int i = 0; i < 8; ++i) symbol = symbol << 1 | decode_value_bit(d, rc, coder[symbol]);
  return symbol & 0xFF;
}

// A literal after a match: the byte at the last distance leads the way
// through the coder's upper two trees as long as the literal's bits agree
// with its bits, and from the first that differs the lowest tree takes over.
// `offset` is 0x100 while they agree and 0 after; begun at 0, this decodes
// any literal as decode_literal does.
LZMA_STEP unsigned decode_matched_literal(LzmaDecoder& d, RangeDecoder& rc, uint16_t* coder, unsigned match_byte,
                                          unsigned offset = 0x100) {
  unsigned symbol = 1;
  for (int i = 0; i < 8; ++i) {
    match_byte <<= 1;
    const unsigned match_bit = match_byte & offset;
    const unsigned bit = decode_value_bit(d, rc, coder[offset + match_bit + symbol]);
    symbol = symbol << 1 | bit;
    offset &= match_bit ^ ~(0u - bit);
  }
  return symbol & 0xFF;
}

// Gives the sink window[from, to) in pieces it takes.
[[gnu::noinline]] void give(InflateSink& sink, const uint8_t* window, uint32_t from, uint32_t to) {
  while (from < to) {
    const uint32_t piece = to - from < INFLATE_WINDOW_SIZE ? to - from : INFLATE_WINDOW_SIZE;
    sink.take(sink, window + from, piece);
    from += piece;
  }
}

void reset_probabilities(LzmaProbabilities& probabilities, unsigned literal_bits) {
  uint16_t* const first = reinterpret_cast<uint16_t*>(&probabilities);
  const size_t count =
      offsetof(LzmaProbabilities, literal) / sizeof(uint16_t) + (size_t{LZMA_LITERAL_CODER_SIZE} << literal_bits);
  for (size_t i = 0; i < count; ++i) first[i] = PROBABILITY_ONE / 2;
}

// The dictionary: the window the stream's bytes go into, given to the sink
// as it fills. Distances are LZMA's, counted from 0 for the byte before.
struct Dictionary {
  uint8_t* window;
  uint32_t size;
  // How far a match reaches back at most: the dictionary, or the window
  // where it holds less.
  uint32_t reach;
  // Where the next byte goes, and where the bytes begin that the sink has
  // not been given yet.
  uint32_t position;
  uint32_t given;
  // The stream's bytes before the window's start: its total is this and
  // the position.
  LzmaCount before;
};

inline LzmaCount dict_total(const Dictionary& dict) { return dict.before + dict.position; }

inline uint32_t dict_source(const Dictionary& dict, uint32_t distance) {
  return dict.position > distance ? dict.position - distance - 1 : dict.position + dict.size - distance - 1;
}

inline uint8_t dict_byte(const Dictionary& dict, uint32_t distance) { return dict.window[dict_source(dict, distance)]; }

// Whether a match at `distance` reaches only bytes of this stream that the
// dictionary still holds.
inline bool dict_is_distance_valid(const Dictionary& dict, uint32_t distance) {
  return distance < dict_total(dict) && distance < dict.reach;
}

inline void dict_give(Dictionary& dict, InflateSink& sink) {
  give(sink, dict.window, dict.given, dict.position);
  dict.given = dict.position;
}

// A full window goes to the sink, and the next byte to its start. The
// helpers that are not inlined take the dictionary and give it back by
// value, so that the decoding loop's copy of it stays in registers.
[[gnu::noinline]] Dictionary dict_wrapped(Dictionary dict, InflateSink& sink) {
  dict_give(dict, sink);
  dict.before += dict.size;
  dict.position = dict.given = 0;
  return dict;
}

inline void dict_put(Dictionary& dict, InflateSink& sink, uint8_t byte) {
  dict.window[dict.position++] = byte;
  if (__builtin_expect(dict.position == dict.size, 0)) dict = dict_wrapped(dict, sink);
}

// A match that wraps: copied in pieces that end where the window or the
// match's source does.
[[gnu::noinline]] Dictionary dict_repeat_wrapping(Dictionary dict, InflateSink& sink, uint32_t distance,
                                                  uint32_t length) {
  uint32_t from = dict_source(dict, distance);
  while (length > 0) {
    uint32_t piece = length;
    if (piece > dict.size - dict.position) piece = dict.size - dict.position;
    if (piece > dict.size - from) piece = dict.size - from;
    uint8_t* const to = dict.window + dict.position;
    const uint8_t* const back = dict.window + from;
    // Byte by byte: a match may repeat bytes it is itself writing.
    for (uint32_t i = 0; i < piece; ++i) to[i] = back[i];
    dict.position += piece;
    from += piece;
    length -= piece;
    if (from == dict.size) from = 0;
    if (dict.position == dict.size) dict = dict_wrapped(dict, sink);
  }
  return dict;
}

// Copies a match of `length` bytes at `distance`. Where neither its source
// nor its end passes the window's end, it is copied in place, by words
// where the distance is at least a word: each word then reads only bytes
// before the ones it writes, or (a source ahead in the ring) bytes that no
// earlier word has written over.
// The compact build puts the match's bytes one by one.
LZMA_STEP void dict_repeat(Dictionary& dict, InflateSink& sink, uint32_t distance, uint32_t length) {
  if (COMPACT) {
    for (; length > 0; --length) dict_put(dict, sink, dict_byte(dict, distance));
    return;
  }
  const uint32_t from = dict_source(dict, distance);
  if (__builtin_expect(length >= dict.size - dict.position || length > dict.size - from, 0)) {
    dict = dict_repeat_wrapping(dict, sink, distance, length);
    return;
  }
  uint8_t* const to = dict.window + dict.position;
  const uint8_t* const back = dict.window + from;
  dict.position += length;
  uint32_t i = 0;
  if (distance + 1 >= COPY_WORD) {
    for (; i + COPY_WORD <= length; i += COPY_WORD) {
      uint64_t word;
      memcpy(&word, back + i, COPY_WORD);
      memcpy(to + i, &word, COPY_WORD);
    }
  }
  for (; i < length; ++i) to[i] = back[i];
}

// A smaller dictionary than LZMA_DICTIONARY_MIN counts as that, as encoders
// take it.
inline uint32_t dictionary_in_use(const LzmaProperties& properties) {
  return properties.dictionary_size < LZMA_DICTIONARY_MIN ? LZMA_DICTIONARY_MIN : properties.dictionary_size;
}

inline bool literal_bits_too_wide(const LzmaProperties& properties) {
  return properties.lc + properties.lp > LZMA_LITERAL_BITS_MAX;
}

inline unsigned state_after_literal(unsigned state) { return state < 4 ? 0 : state < 10 ? state - 3 : state - 6; }
inline unsigned state_after(unsigned state, unsigned after_literal, unsigned otherwise) {
  return state < LITERAL_STATES ? after_literal : otherwise;
}

}  // namespace

UnlzmaResult read_lzma_header(InflateSource& source, LzmaProperties& properties) {
  uint8_t header[LZMA_ZIP_HEADER_SIZE];
  for (uint8_t& byte : header) {
    if (source.avail == 0 && (!source.refill(source) || source.avail == 0)) return UNLZMA_CUT_SHORT;
    byte = *source.next++;
    --source.avail;
  }
  // The encoder's version in the first two bytes tells nothing needed.
  if ((header[2] | header[3] << 8) != LZMA_PROPERTIES_SIZE) return UNLZMA_BAD_HEADER;
  unsigned packed = header[4];
  if (packed >= LITERAL_PROPERTY_VALUES) return UNLZMA_BAD_PROPERTIES;
  properties.lc = static_cast<uint8_t>(packed % 9);
  packed /= 9;
  properties.lp = static_cast<uint8_t>(packed % 5);
  properties.pb = static_cast<uint8_t>(packed / 5);
  properties.dictionary_size = static_cast<uint32_t>(header[5]) | static_cast<uint32_t>(header[6]) << 8 |
                               static_cast<uint32_t>(header[7]) << 16 | static_cast<uint32_t>(header[8]) << 24;
  if (literal_bits_too_wide(properties)) return UNLZMA_LITERAL_BITS_TOO_WIDE;
  if (properties.dictionary_size > LZMA_DICTIONARY_LIMIT) return UNLZMA_DICTIONARY_TOO_LARGE;
  return UNLZMA_OK;
}

uint32_t lzma_window_size(const LzmaProperties& properties, LzmaCount size) {
  const uint32_t dictionary = dictionary_in_use(properties);
  if (size == 0) return 1;
  return size < dictionary ? static_cast<uint32_t>(size) : dictionary;
}

namespace {

// The symbols up to the stream's size, then its end. The range decoder and
// the dictionary are locals here, so that the loop keeps them in registers.
UnlzmaResult decode_symbols(LzmaDecoder& d, const LzmaStream& stream, RangeDecoder& stream_rc, InflateSink& sink) {
  const LzmaProperties& properties = stream.properties;
  LzmaProbabilities& p = d.probabilities;
  const LzmaCount size = stream.size;
  const unsigned lc = properties.lc;
  const uint32_t literal_position_mask = (1u << properties.lp) - 1;
  const uint32_t position_mask = (1u << properties.pb) - 1;
  RangeDecoder rc = stream_rc;

  const uint32_t dictionary = dictionary_in_use(properties);
  Dictionary dict = {
      stream.window, stream.window_size, dictionary < stream.window_size ? dictionary : stream.window_size, 0, 0, 0};
  unsigned state = 0;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  UnlzmaResult result = UNLZMA_OK;
  // At the stream's size one more symbol is read where the stream must end
  // there with an end marker: where one is asked for, or where bits or
  // bytes are left. Anything else there goes past the size.
  bool marked = false;

  for (;;) {
    if (__builtin_expect(dict_total(dict) == size, 0) && !stream.end_marker && rc.code == 0 && !more_input(d, rc))
      break;
    const uint32_t total_low = static_cast<uint32_t>(dict_total(dict));
    const unsigned position_state = total_low & position_mask;
    if (!decode_bit(d, rc, p.is_match[state][position_state])) {
      if (dict_total(dict) == size) {
        result = UNLZMA_PAST_SIZE;
        break;
      }
      const unsigned previous = dict_total(dict) ? dict_byte(dict, 0) : 0;
      uint16_t* const coder =
          p.literal + LZMA_LITERAL_CODER_SIZE * (((total_low & literal_position_mask) << lc) + (previous >> (8 - lc)));
      unsigned byte;
      if (COMPACT)
        byte = decode_matched_literal(d, rc, coder, dict_byte(dict, rep0), state < LITERAL_STATES ? 0 : 0x100);
      else
        byte = state < LITERAL_STATES ? decode_literal(d, rc, coder)
                                      : decode_matched_literal(d, rc, coder, dict_byte(dict, rep0));
      dict_put(dict, sink, static_cast<uint8_t>(byte));
      state = state_after_literal(state);
    } else {
      unsigned length;
      if (!decode_bit(d, rc, p.is_rep[state])) {
        length = decode_length(d, rc, p.match_length, position_state);
        const uint32_t distance = decode_distance(d, rc, length);
        if (distance == END_MARKER_DISTANCE) {
          marked = dict_total(dict) == size;
          if (!marked) result = UNLZMA_EARLY_END;
          break;
        }
        if (dict_total(dict) == size) {
          result = UNLZMA_PAST_SIZE;
          break;
        }
        if (!dict_is_distance_valid(dict, distance)) {
          result = UNLZMA_DISTANCE_TOO_FAR;
          break;
        }
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = distance;
        state = state_after(state, 7, 10);
      } else {
        if (dict_total(dict) == size) {
          result = UNLZMA_PAST_SIZE;
          break;
        }
        // Every earlier distance was within reach when it came, and the
        // first ones are 0: a repeat needs only a byte behind it.
        if (dict_total(dict) == 0) {
          result = UNLZMA_DISTANCE_TOO_FAR;
          break;
        }
        if (!decode_bit(d, rc, p.is_rep0[state])) {
          if (!decode_bit(d, rc, p.is_rep0_long[state][position_state])) {
            dict_put(dict, sink, dict_byte(dict, rep0));
            state = state_after(state, 9, 11);
            if (d.dry_pulls) break;
            continue;
          }
        } else {
          uint32_t distance;
          if (!decode_bit(d, rc, p.is_rep1[state])) {
            distance = rep1;
          } else {
            if (!decode_bit(d, rc, p.is_rep2[state])) {
              distance = rep2;
            } else {
              distance = rep3;
              rep3 = rep2;
            }
            rep2 = rep1;
          }
          rep1 = rep0;
          rep0 = distance;
        }
        length = decode_length(d, rc, p.rep_length, position_state);
        state = state_after(state, 8, 11);
      }
      length += MATCH_LENGTH_MIN;
      if (length > size - dict_total(dict)) {
        result = UNLZMA_PAST_SIZE;
        break;
      }
      dict_repeat(dict, sink, rep0, length);
    }
    if (d.dry_pulls) break;
    if (dict.position - dict.given >= INFLATE_WINDOW_SIZE) dict_give(dict, sink);
  }
  // A damaged stream is told from one cut short only where the source had
  // the bytes read.
  if (d.dry_pulls) result = UNLZMA_CUT_SHORT;
  // The end marker ends the stream's bits and bytes.
  if (result == UNLZMA_OK && marked) {
    if (rc.code != 0)
      result = UNLZMA_UNCLEAN_END;
    else if (more_input(d, rc))
      result = UNLZMA_DATA_AFTER_END;
  }
  stream_rc = rc;
  if (result == UNLZMA_OK) dict_give(dict, sink);
  return result;
}

}  // namespace

UnlzmaResult unlzma_stream(LzmaDecoder& d, const LzmaStream& stream, InflateSource& source, InflateSink& sink) {
  const LzmaProperties& properties = stream.properties;
  if (literal_bits_too_wide(properties) || properties.pb > LZMA_POSITION_BITS_MAX) return UNLZMA_BAD_PROPERTIES;
  d.source = &source;
  d.dry_pulls = 0;
  reset_probabilities(d.probabilities, properties.lc + properties.lp);

  RangeDecoder rc = {0xFFFFFFFF, 0, source.next, source.next + source.avail};
  auto next_byte = [&d, &rc] { return rc.next != rc.end ? *rc.next++ : refill_byte(d, rc); };
  UnlzmaResult result;
  if (next_byte() != 0) {
    result = d.dry_pulls ? UNLZMA_CUT_SHORT : UNLZMA_BAD_START;
  } else {
    for (int i = 0; i < 4; ++i) rc.code = rc.code << 8 | next_byte();
    result = d.dry_pulls ? UNLZMA_CUT_SHORT : decode_symbols(d, stream, rc, sink);
  }
  sync_source(source, rc);
  return result;
}
