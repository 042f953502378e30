// CRC-32 of ZIP: reflected polynomial 0xEDB88320, register preset to all ones
// and complemented at the end, both by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_PRESET = 0xFFFFFFFFu;
constexpr int CRC32_SLICES = 16;

// slices[0] is the classic 256-entry table; slice k gives the effect of a
// byte followed by k zero bytes, which lets the fold take sixteen bytes a step.
struct Crc32Table {
  uint32_t slices[CRC32_SLICES][256];
};

void crc32_build_table(Crc32Table& table);
// Folds bytes into a running register.
uint32_t crc32_fold(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length);
