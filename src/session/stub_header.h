// The stub's own SfxHeader (format/sfx_header.h), as the building tool
// filled it.
#pragma once

#include "format/sfx_header.h"
#include "platform/platform.h"

// Whether this build reads ZIP64 records and images past 4 GiB: the console
// build does, the Windows stub keeps to 32 bits.
constexpr bool READS_ZIP64 = sizeof(FilePosition) > sizeof(uint32_t);

// Defined apart from every reader, so that no read is folded into the
// unfilled value.
const SfxHeader& sfx_header();

// A field of the header record joined with its bits 32-47. The Windows
// stub's positions keep the low half alone: no image it runs has more.
inline FilePosition header_value(uint32_t low, uint16_t high) {
  return static_cast<FilePosition>(uint64_t{high} << 32 | low);
}
