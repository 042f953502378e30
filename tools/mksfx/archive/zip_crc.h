// The CRC-32 of ZIP, by the codec's fold (carry-less multiplication where the
// processor has it), for entry data, names and the image check alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` (0 for nothing yet) over `size` bytes, as zlib's crc32 does.
// Safe on several threads at once.
uint32_t zip_crc32(uint32_t crc, const void* data, size_t size);
