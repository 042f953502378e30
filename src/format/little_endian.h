// The numbers of ZIP records and of the image's headers: unaligned, least
// significant byte first, whatever the machine. The stub and mksfx read and
// write them only through these.
#pragma once

#include <cstdint>

// The compiler makes one load or store of each where the machine is
// little-endian, but only once it is inlined; at -Os it would rather call
// a function for it, which costs the Windows stub more than the load.
#define TOVRIN_LE_INLINE inline __attribute__((always_inline))

TOVRIN_LE_INLINE uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TOVRIN_LE_INLINE uint32_t read_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

TOVRIN_LE_INLINE uint64_t read_u64(const uint8_t* p) {
  return static_cast<uint64_t>(read_u32(p)) | static_cast<uint64_t>(read_u32(p + 4)) << 32;
}

TOVRIN_LE_INLINE void write_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

TOVRIN_LE_INLINE void write_u32(uint8_t* p, uint32_t v) {
  write_u16(p, v & 0xFFFF);
  write_u16(p + 2, v >> 16);
}

TOVRIN_LE_INLINE void write_u64(uint8_t* p, uint64_t v) {
  write_u32(p, static_cast<uint32_t>(v));
  write_u32(p + 4, static_cast<uint32_t>(v >> 32));
}
