// CRC-32 of ZIP: reflected polynomial 0xEDB88320, register preset to all ones
// by the caller and complemented by the caller at the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunContext;

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

void crc32_build_table(RunContext& ctx);
// Folds bytes into ctx.crc_register.
void crc32_update(RunContext& ctx, const uint8_t* data, size_t length);
// The same fold on a register of the caller's.
uint32_t crc32_fold(const RunContext& ctx, uint32_t crc, const uint8_t* data, size_t length);
