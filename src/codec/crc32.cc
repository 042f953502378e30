#include "codec/crc32.h"

#include "codec/byte_order.h"
#include "codec/crc32_clmul.h"

void crc32_build_table(Crc32Table& table) {
  // Row k is the byte followed by k zero bytes: the slices are the first rows
  // of that sequence, the lane rows its last. Bit by bit, as the fewest bytes
  // of code do it.
  constexpr int first_lane_row = static_cast<int>(CRC32_LANE_BLOCK) - CRC32_LANE_WORD;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int k = 0; k < static_cast<int>(CRC32_LANE_BLOCK); ++k) {
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
      if (k < CRC32_SLICES) table.slices[k][i] = value;
      if (k >= first_lane_row) table.lanes[k - first_lane_row][i] = value;
    }
  }
}

namespace {

// Four bytes through four tables, the last of them for the word's last byte.
inline uint32_t fold_four(const uint32_t (*t)[256], uint32_t w) {
  return t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24];
}

// Eight bytes, the register already folded into the first four.
inline uint32_t fold_eight(const Crc32Table& table, uint32_t a, uint32_t b) {
  return fold_four(table.slices + 4, a) ^ fold_four(table.slices, b);
}

}  // namespace

// The lane step reads a word as four bytes, the serial step eight through
// eight slices; the gathering takes lanes in pairs.
static_assert(CRC32_LANE_WORD == 4 && CRC32_SLICES == 8 && CRC32_LANES % 2 == 0);

uint32_t crc32_fold_portable(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
  if (length >= 2 * CRC32_LANE_BLOCK) {
    uint32_t lane[CRC32_LANES] = {crc};
    // The last block is left to the serial fold, which gathers the lanes.
    size_t blocks = length / CRC32_LANE_BLOCK - 1;
    length -= blocks * CRC32_LANE_BLOCK;
    for (; blocks > 0; --blocks, data += CRC32_LANE_BLOCK)
      for (int i = 0; i < CRC32_LANES; ++i)
        lane[i] = fold_four(table.lanes, load_le32(data + i * CRC32_LANE_WORD) ^ lane[i]);
    crc = 0;
    for (int i = 0; i < CRC32_LANES; i += 2, data += 8)
      crc = fold_eight(table, load_le32(data) ^ lane[i] ^ crc, load_le32(data + 4) ^ lane[i + 1]);
    length -= CRC32_LANE_BLOCK;
  }
  for (; length >= 8; length -= 8, data += 8) crc = fold_eight(table, load_le32(data) ^ crc, load_le32(data + 4));
  for (; length > 0; --length, ++data) crc = (crc >> 8) ^ table.slices[0][(crc ^ *data) & 0xFF];
  return crc;
}

uint32_t crc32_fold(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
#if TOVRIN_CRC32_CLMUL
  if (length >= CRC32_WIDE_SHORTEST && crc32_clmul_wide_usable())
    return crc32_fold_clmul_wide(table, crc, data, length);
  if (crc32_clmul_usable()) return crc32_fold_clmul(table, crc, data, length);
#endif  // TOVRIN_CRC32_CLMUL
  return crc32_fold_portable(table, crc, data, length);
}
