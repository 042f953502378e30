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

// The fixed parts of a central header and of the end record, behind their
// signatures.
constexpr uint32_t CENTRAL_HEADER_FIXED = 42;
constexpr uint32_t END_RECORD_FIXED = 18;

// General-purpose flags and methods the stub knows.
constexpr uint16_t FLAG_ENCRYPTED = 0x1;
constexpr uint16_t FLAG_DESCRIPTOR = 0x8;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
// A data descriptor with its signature, as mksfx lays every one out.
constexpr uint32_t DESCRIPTOR_SIZE = 16;

// Info-ZIP's Unicode path field: a version byte, the CRC-32 of the name the
// header holds, then the name in UTF-8.
constexpr uint32_t EXTRA_FIELD_HEAD = 4;
constexpr uint16_t UNICODE_PATH_FIELD = 0x7075;
constexpr uint8_t UNICODE_PATH_VERSION = 1;
constexpr uint32_t UNICODE_PATH_HEAD = 5;

// Info-ZIP's extended timestamp: a flags byte, then the Unix times it
// announces, the modification time first (flag bit 0).
constexpr uint16_t EXTENDED_TIME_FIELD = 0x5455;
constexpr uint8_t EXTENDED_TIME_MODIFIED = 0x1;
constexpr uint32_t EXTENDED_TIME_MIN = 5;

// The ASi Unix field: the CRC-32 of the rest, then the mode (2 bytes), a
// link size (4), owner and group (2 each), and a link's target.
constexpr uint16_t ASI_UNIX_FIELD = 0x756E;
constexpr uint32_t ASI_UNIX_MIN = 14;
// The file type and permission bits of a Unix mode.
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_REGULAR = 0100000;
constexpr uint32_t UNIX_LINK = 0120000;

// A whole signature as a little-endian value, for the tools.
constexpr uint32_t record_signature(RecordKind kind) {
  return SIGNATURE_LEAD | uint32_t{SIGNATURE_TAILS[kind][0]} << 8 | uint32_t{SIGNATURE_TAILS[kind][1]} << 16 |
         uint32_t{SIGNATURE_TAILS[kind][2]} << 24;
}
