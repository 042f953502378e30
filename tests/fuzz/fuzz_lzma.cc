// One LZMA entry per input, decoded as the stub decodes it (from exact-size
// pieces into a window of exactly the size the stub allocates) and by
// liblzma: both must take the same inputs as whole and decode them to the
// same bytes. The input's first four bytes say how the entry is read
// (little-endian): its size in bits 0 to 19, the size of the source's
// pieces less one in bits 20 to 30, the end marker flag in bit 31; the rest
// is the entry's data, header first.
#include <cstdio>
#include <cstdlib>

#include "lzma_harness.h"

namespace {

constexpr size_t CONTROL_SIZE = 4;
constexpr size_t DICTIONARY_AT = CONTROL_SIZE + 5;

[[noreturn]] void mismatch(const char* what, size_t got, size_t want) {
  fprintf(stderr, "decoder and liblzma disagree on %s: %zu vs %zu\n", what, got, want);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < CONTROL_SIZE) return 0;
  const uint32_t control = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  const uint32_t entry_size = control & 0xFFFFF;
  const size_t piece = 1 + ((control >> 20) & 0x7FF);
  const bool end_marker = control >> 31;
  Bytes entry(data + CONTROL_SIZE, data + size);
  // liblzma's window is the dictionary rounded up to 16 bytes, and it takes
  // matches that reach into the rounding; on such a dictionary the two agree.
  if (entry.size() > DICTIONARY_AT) entry[DICTIONARY_AT] &= 0xF0;

  const LzmaOutcome got = unlzma_data(entry, entry_size, false, piece);
  // liblzma takes any dictionary, and would allocate it; the decoder takes
  // none over its limit.
  if (entry.size() >= LZMA_ZIP_HEADER_SIZE && entry[2] == LZMA_PROPERTIES_SIZE && entry[3] == 0 &&
      entry[4] < 9 * 5 * 5) {
    const uint32_t dictionary = static_cast<uint32_t>(entry[5]) | static_cast<uint32_t>(entry[6]) << 8 |
                                static_cast<uint32_t>(entry[7]) << 16 | static_cast<uint32_t>(entry[8]) << 24;
    if (dictionary > LZMA_DICTIONARY_LIMIT) {
      if (got.result != UNLZMA_DICTIONARY_TOO_LARGE && got.result != UNLZMA_LITERAL_BITS_TOO_WIDE)
        mismatch("a dictionary over the limit", got.result, UNLZMA_DICTIONARY_TOO_LARGE);
      return 0;
    }
  }
  const OracleOutcome want = liblzma_decode(entry, entry_size);
  if ((got.result == UNLZMA_OK) != want.ok) mismatch("whether the entry is whole", got.result, want.ok);
  if (want.ok && got.output != want.output) mismatch("the output", got.output.size(), want.output.size());
  if (got.output.size() > entry_size) mismatch("the bytes handed on", got.output.size(), entry_size);
  // The flag only makes the end marker required.
  if (end_marker) {
    const LzmaOutcome marked = unlzma_data(entry, entry_size, true, piece);
    if (marked.result == UNLZMA_OK && (got.result != UNLZMA_OK || marked.output != got.output))
      mismatch("an entry with the flag", marked.result, got.result);
  }
  return 0;
}
