// The exact configuration: every code of a block decoded by the exact path
// (exact_codes.h), one at a time, a byte pulled whenever bits run short. It
// ships nowhere; the tests and the fuzzer hold the other configurations to
// it, and the benchmark times it.
#include "codec/exact_codes.h"
#include "codec/inflate_loop.h"

namespace {

// Decodes the block's codes one at a time.
//
// Entry: the block's tables built (build_exact_codes).
// Return: INFLATE_OK after the end-of-block code, or the cause of a failure;
// every code decoded has gone to the window, drained as it filled.
//
// The tables come as values, which the compiler keeps in registers for
// every code; taken from the caller's ExactCodes, they were reloaded for
// every literal.
int decode_codes(Inflater& d, CodeTable literals, CodeTable distances, unsigned literal_bits, unsigned distance_bits) {
  const ExactCodes codes = {literals, distances, literal_bits, distance_bits};
  int result;
  do {
    result = decode_one_exact_code(d, codes);
  } while (result == KEEP_GOING);
  return result;
}

}  // namespace

InflateResult decode_huffman_block(Inflater& d, const HuffmanBlock& block) {
  const uint32_t mark = table_mark(d);
  ExactCodes codes;
  int result = build_exact_codes(d, block, codes);
  if (result == INFLATE_OK)
    result = decode_codes(d, codes.literals, codes.distances, codes.literal_bits, codes.distance_bits);
  release_tables(d, mark);
  return static_cast<InflateResult>(result);
}

// The exact path reads the code lengths itself.
int read_code_lengths_quickly(Inflater&, CodeTable, int, uint16_t*, int) { return LENGTHS_NOT_READ; }
