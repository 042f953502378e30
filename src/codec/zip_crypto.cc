/*
 * Decrypts entries under the traditional ZIP encryption: crypt_init_keys steps three keys through
 * the password, then crypt_decrypt_block XORs each byte with a stream byte drawn from key2 and
 * steps the keys by the recovered plaintext, so one ZipKeys must see an entry's pieces in order.
 */
#include "codec/zip_crypto.h"

namespace {

void crypt_update_keys(ZipKeys& k, uint8_t plain) {
  const uint32_t* table = k.crc->slices[0];
  k.key0 = table[(k.key0 ^ plain) & 0xFF] ^ (k.key0 >> 8);
  k.key1 = (k.key1 + (k.key0 & 0xFF)) * CRYPT_KEY1_MULTIPLIER + 1;
  k.key2 = table[(k.key2 & 0xFF) ^ (k.key1 >> 24)] ^ (k.key2 >> 8);
}

uint8_t crypt_stream_byte(const ZipKeys& k) {
  // Only key2's low 16 bits feed the stream byte, which is bits 8 to 15 of the product.
  uint16_t t = static_cast<uint16_t>(k.key2 | 2);
  return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1u)) >> 8);
}

}  // namespace

void crypt_init_keys(ZipKeys& k, const Crc32Table& crc, const char* password) {
  k.key0 = CRYPT_KEY0_INIT;
  k.key1 = CRYPT_KEY1_INIT;
  k.key2 = CRYPT_KEY2_INIT;
  k.crc = &crc;
  // Stops at the terminating NUL; an empty password leaves the initial keys unchanged.
  for (const char* p = password; *p; ++p) crypt_update_keys(k, static_cast<uint8_t>(*p));
}

void crypt_decrypt_block(ZipKeys& k, uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    data[i] ^= crypt_stream_byte(k);
    // Steps with the byte just decrypted, not the ciphertext, so the XOR must come first.
    crypt_update_keys(k, data[i]);
  }
}
