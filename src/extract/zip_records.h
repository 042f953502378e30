// The signatures of the ZIP records the walker meets, declared once for the
// stub and the tools. The stub's own bytes must hold no whole signature (a
// reader scanning the self-extractor would take it for a record), so only
// the tails are stored; the stub puts the lead byte in front at run time.
#pragma once

#include <cstdint>

enum RecordKind { LOCAL_HEADER, CENTRAL_HEADER, END_RECORD, SPANNING_MARKER, SINGLE_SEGMENT_MARKER, RECORD_KINDS };

constexpr uint8_t SIGNATURE_LEAD = 0x50;  // "P"
inline constexpr uint8_t SIGNATURE_TAILS[RECORD_KINDS][3] = {
    {0x4B, 0x03, 0x04}, {0x4B, 0x01, 0x02}, {0x4B, 0x05, 0x06}, {0x4B, 0x07, 0x08}, {0x4B, 0x30, 0x30}};

// A whole signature as a little-endian value, for the tools.
constexpr uint32_t record_signature(RecordKind kind) {
  return SIGNATURE_LEAD | uint32_t{SIGNATURE_TAILS[kind][0]} << 8 | uint32_t{SIGNATURE_TAILS[kind][1]} << 16 |
         uint32_t{SIGNATURE_TAILS[kind][2]} << 24;
}
