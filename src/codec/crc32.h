// CRC-32 of ZIP: reflected polynomial 0xEDB88320, register preset to all ones
// and complemented at the end, both by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_PRESET = 0xFFFFFFFFu;
constexpr int CRC32_SLICES = 8;
// Long runs go through independent lanes of four-byte words, word i of a
// block of CRC32_LANES words belonging to lane i, so that the table lookups of
// one lane hide the latency of the others'.
constexpr int CRC32_LANES = 8;
constexpr int CRC32_LANE_WORD = 4;
constexpr size_t CRC32_LANE_BLOCK = CRC32_LANES * CRC32_LANE_WORD;

struct Crc32Table {
  // slices[0] is the classic 256-entry table; slice k gives the effect of a
  // byte followed by k zero bytes, which lets the serial fold take eight
  // bytes a step.
  uint32_t slices[CRC32_SLICES][256];
  // lanes[k] is slice k carried a block less a word further on: what a byte
  // of a lane's word adds to the lane's next word.
  uint32_t lanes[CRC32_LANE_WORD][256];
};

void crc32_build_table(Crc32Table& table);
// Folds bytes into a running register, by the fastest means this machine has.
uint32_t crc32_fold(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length);
// The same with the tables alone, on every machine.
uint32_t crc32_fold_portable(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length);
