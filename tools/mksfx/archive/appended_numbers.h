// Numbers appended to a record or field as it grows, in the format's byte
// order.
#pragma once

#include <cstdint>

#include "archive/archive_input.h"
#include "format/little_endian.h"

// A byte at a time: GCC 12 takes a small insert into an empty vector for an
// overflow and warns.
inline void append_u16(Bytes& b, uint32_t v) {
  uint8_t bytes[2];
  write_u16(bytes, v);
  for (uint8_t byte : bytes) b.push_back(byte);
}

inline void append_u32(Bytes& b, uint32_t v) {
  uint8_t bytes[4];
  write_u32(bytes, v);
  for (uint8_t byte : bytes) b.push_back(byte);
}

inline void append_u64(Bytes& b, uint64_t v) {
  uint8_t bytes[8];
  write_u64(bytes, v);
  for (uint8_t byte : bytes) b.push_back(byte);
}
