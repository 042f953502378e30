#include "codec/crc32.h"

#include <cstring>

void crc32_build_table(Crc32Table& table) {
  auto& t = table.slices;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = 0;
    uint32_t byte = i;
    for (int bit = 0; bit < 8; ++bit, byte >>= 1)
      value = ((value ^ byte) & 1) ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
    t[0][i] = value;
  }
  for (int k = 1; k < CRC32_SLICES; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t prev = t[k - 1][i];
      t[k][i] = (prev >> 8) ^ t[0][prev & 0xFF];
    }
}

namespace {

inline uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

// Sixteen bytes per step through sixteen tables, then byte by byte.
uint32_t crc32_fold(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = table.slices;
  for (; length >= 16; length -= 16, data += 16) {
    const uint32_t a = load_le32(data) ^ crc, b = load_le32(data + 4), c = load_le32(data + 8),
                   d = load_le32(data + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; length > 0; --length, ++data) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
  return crc;
}
