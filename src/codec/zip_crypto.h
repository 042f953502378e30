// The traditional ZIP encryption, decryption side: three keys stepped with
// the CRC-32 table by every plaintext byte.
#pragma once

#include <cstdint>

#include "codec/crc32.h"

constexpr uint32_t CRYPT_KEY0_INIT = 0x12345678u;
constexpr uint32_t CRYPT_KEY1_INIT = 0x23456789u;
constexpr uint32_t CRYPT_KEY2_INIT = 0x34567890u;
constexpr uint32_t CRYPT_KEY1_MULTIPLIER = 134775813u;
constexpr uint32_t ENCRYPTION_HEADER_SIZE = 12;

struct ZipKeys {
  uint32_t key0;
  uint32_t key1;
  uint32_t key2;
  const Crc32Table* crc;  // the table the keys are stepped with
};

// Sets the keys from a password, with the CRC-32 table they step with.
void crypt_init_keys(ZipKeys& keys, const Crc32Table& crc, const char* password);
// Decrypts a piece of an entry's data in place, continuing the key stream.
void crypt_decrypt_block(ZipKeys& keys, uint8_t* data, uint32_t length);
