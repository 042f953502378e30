// CRC-32 by carry-less multiplication on x86-64, chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/crc32.h"

#ifndef TOVRIN_CRC32_CLMUL
#if defined(__x86_64__) && defined(__GNUC__)
#define TOVRIN_CRC32_CLMUL 1
#else  // neither x86-64 nor a GNU compiler
#define TOVRIN_CRC32_CLMUL 0
#endif  // defined(__x86_64__) && defined(__GNUC__)
#endif  // !defined(TOVRIN_CRC32_CLMUL)

// Multipliers x^n mod P, bit-reflected. A 64-bit half of a reflected 128-bit
// remainder, multiplied carry-less by the 32-bit reflected x^n mod P, lands
// n + 33 bits further on. So the halves of a remainder moved d bits take
// x^(d+64-33) and x^(d-33): here d is 1024, 512, 256 and 128.
constexpr uint32_t CRC32_X1055 = 0x33FFF533u;
constexpr uint32_t CRC32_X991 = 0x910EEEC1u;
constexpr uint32_t CRC32_X543 = 0x8F352D95u;
constexpr uint32_t CRC32_X479 = 0x1D9513D7u;
constexpr uint32_t CRC32_X287 = 0xF1DA05AAu;
constexpr uint32_t CRC32_X223 = 0x81256527u;
constexpr uint32_t CRC32_X159 = 0xAE689191u;
constexpr uint32_t CRC32_X95 = 0xCCAA009Eu;
constexpr uint32_t CRC32_X63 = 0xB8BC6765u;
// Barrett reduction of 64 bits to 32: floor(x^64 / P) and P itself, both
// bit-reflected into 33 bits.
constexpr uint64_t CRC32_BARRETT_QUOTIENT = 0x1F7011641u;
constexpr uint64_t CRC32_BARRETT_POLYNOMIAL = 0x1DB710641u;

#if TOVRIN_CRC32_CLMUL
// Whether this processor has what crc32_fold_clmul needs (PCLMULQDQ, SSE4.1).
bool crc32_clmul_usable();
// Only where crc32_clmul_usable(). Runs shorter than 64 bytes past the first
// 16-byte boundary and the unaligned ends go through the tables.
uint32_t crc32_fold_clmul(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length);

// Two 128-bit lanes a multiplication (VPCLMULQDQ on AVX2 registers), which
// doubles the multiplier's throughput where the processor has it.
bool crc32_clmul_wide_usable();
// Only where crc32_clmul_wide_usable(). Runs shorter than 128 bytes past the
// first 32-byte boundary and the unaligned ends go through the tables.
uint32_t crc32_fold_clmul_wide(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length);
// Below this the 128-bit path serves as well.
constexpr size_t CRC32_WIDE_SHORTEST = 256;
#endif  // TOVRIN_CRC32_CLMUL
