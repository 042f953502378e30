#include "codec/zip_crypto.h"

#include "startup/run_context.h"

void crypt_update_keys(RunContext& ctx, uint8_t plain) {
  const uint32_t* table = ctx.crc_table[0];
  ZipCryptoKeys& k = ctx.keys;
  k.key0 = table[(k.key0 ^ plain) & 0xFF] ^ (k.key0 >> 8);
  k.key1 = (k.key1 + (k.key0 & 0xFF)) * CRYPT_KEY1_MULTIPLIER + 1;
  k.key2 = table[(k.key2 & 0xFF) ^ (k.key1 >> 24)] ^ (k.key2 >> 8);
}

uint8_t crypt_stream_byte(const RunContext& ctx) {
  uint16_t t = static_cast<uint16_t>(ctx.keys.key2 | 2);
  return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1u)) >> 8);
}

void crypt_init_keys(RunContext& ctx, const char* password) {
  ctx.keys.key0 = CRYPT_KEY0_INIT;
  ctx.keys.key1 = CRYPT_KEY1_INIT;
  ctx.keys.key2 = CRYPT_KEY2_INIT;
  for (const char* p = password; *p; ++p) crypt_update_keys(ctx, static_cast<uint8_t>(*p));
}

void crypt_decrypt_block(RunContext& ctx, uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    data[i] ^= crypt_stream_byte(ctx);
    crypt_update_keys(ctx, data[i]);
  }
}
