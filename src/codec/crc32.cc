#include "codec/crc32.h"

#include <cstring>

#include "startup/run_context.h"

void crc32_build_table(RunContext& ctx) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = 0;
    uint32_t byte = i;
    for (int bit = 0; bit < 8; ++bit, byte >>= 1)
      value = ((value ^ byte) & 1) ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
    ctx.crc_table[0][i] = value;
  }
  // Slice k gives the effect of a byte followed by k zero bytes.
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t prev = ctx.crc_table[k - 1][i];
      ctx.crc_table[k][i] = (prev >> 8) ^ ctx.crc_table[0][prev & 0xFF];
    }
}

uint32_t crc32_fold(const RunContext& ctx, uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = ctx.crc_table;
  for (; length >= 8; length -= 8, data += 8) {
    uint32_t lo, hi;
    memcpy(&lo, data, 4);
    memcpy(&hi, data + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
#endif
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; length > 0; --length, ++data) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
  return crc;
}

void crc32_update(RunContext& ctx, const uint8_t* data, size_t length) {
  ctx.crc_register = crc32_fold(ctx, ctx.crc_register, data, length);
}
