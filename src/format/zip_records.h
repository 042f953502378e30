// The ZIP records, declared once for the stub, which reads them, and mksfx,
// which reads and writes them: their signatures, their layouts as offsets
// from the signature's first byte, and the flags, methods and extra fields
// the stub knows. Every number is little-endian (format/little_endian.h).
#pragma once

#include <cstdint>

#include "format/little_endian.h"

// The stub's own bytes must hold no whole signature (a reader scanning the
// self-extractor would take it for a record), so only the tails are stored;
// the stub puts the lead byte in front at run time. Nor is a whole one a
// constant here: the debug information of a console stub would hold it.
enum RecordKind {
  LOCAL_HEADER,
  CENTRAL_HEADER,
  END_RECORD,
  SPANNING_MARKER,
  SINGLE_SEGMENT_MARKER,
  ZIP64_END_RECORD,
  ZIP64_END_LOCATOR,
  RECORD_KINDS
};

constexpr uint32_t SIGNATURE_SIZE = 4;
constexpr uint8_t SIGNATURE_LEAD = 0x50;  // "P"
inline constexpr uint8_t SIGNATURE_TAILS[RECORD_KINDS][3] = {{0x4B, 0x03, 0x04}, {0x4B, 0x01, 0x02}, {0x4B, 0x05, 0x06},
                                                             {0x4B, 0x07, 0x08}, {0x4B, 0x30, 0x30}, {0x4B, 0x06, 0x06},
                                                             {0x4B, 0x06, 0x07}};

// A whole signature as a little-endian value, for the tools.
constexpr uint32_t record_signature(RecordKind kind) {
  return SIGNATURE_LEAD | uint32_t{SIGNATURE_TAILS[kind][0]} << 8 | uint32_t{SIGNATURE_TAILS[kind][1]} << 16 |
         uint32_t{SIGNATURE_TAILS[kind][2]} << 24;
}

// A local header.
constexpr uint32_t LOCAL_VERSION_NEEDED = 4;
constexpr uint32_t LOCAL_FLAGS = 6;
constexpr uint32_t LOCAL_METHOD = 8;
constexpr uint32_t LOCAL_TIME = 10;  // MS-DOS time, then date
constexpr uint32_t LOCAL_DATE = 12;
constexpr uint32_t LOCAL_CRC = 14;
constexpr uint32_t LOCAL_COMPRESSED_SIZE = 18;
constexpr uint32_t LOCAL_UNCOMPRESSED_SIZE = 22;
constexpr uint32_t LOCAL_NAME_LENGTH = 26;
constexpr uint32_t LOCAL_EXTRA_LENGTH = 28;
constexpr uint32_t LOCAL_HEADER_SIZE = 30;  // the name and the extra field follow

// A central header: its version made by, then the local header's fields
// from the version needed to the extra field's length, moved on by those two
// bytes (CENTRAL_SHIFT), then fields of its own.
constexpr uint32_t CENTRAL_VERSION_MADE_BY = 4;
constexpr uint32_t CENTRAL_SHIFT = 2;
constexpr uint32_t CENTRAL_VERSION_NEEDED = LOCAL_VERSION_NEEDED + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_FLAGS = LOCAL_FLAGS + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_METHOD = LOCAL_METHOD + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_TIME = LOCAL_TIME + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_DATE = LOCAL_DATE + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_CRC = LOCAL_CRC + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_COMPRESSED_SIZE = LOCAL_COMPRESSED_SIZE + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_UNCOMPRESSED_SIZE = LOCAL_UNCOMPRESSED_SIZE + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_NAME_LENGTH = LOCAL_NAME_LENGTH + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_EXTRA_LENGTH = LOCAL_EXTRA_LENGTH + CENTRAL_SHIFT;
constexpr uint32_t CENTRAL_COMMENT_LENGTH = 32;
constexpr uint32_t CENTRAL_START_DISK = 34;
constexpr uint32_t CENTRAL_INTERNAL_ATTRIBUTES = 36;
constexpr uint32_t CENTRAL_EXTERNAL_ATTRIBUTES = 38;
constexpr uint32_t CENTRAL_LOCAL_OFFSET = 42;
constexpr uint32_t CENTRAL_HEADER_SIZE = 46;  // the name, extra field and comment follow

// The end of central directory record.
constexpr uint32_t END_DISK = 4;
constexpr uint32_t END_DIRECTORY_DISK = 6;
constexpr uint32_t END_ENTRIES_ON_DISK = 8;
constexpr uint32_t END_ENTRIES = 10;  // wraps past 65,535 without ZIP64
constexpr uint32_t END_DIRECTORY_SIZE = 12;
constexpr uint32_t END_DIRECTORY_OFFSET = 16;
constexpr uint32_t END_COMMENT_LENGTH = 20;
constexpr uint32_t END_RECORD_SIZE = 22;  // the comment follows

// ZIP64: where a size, an offset or a count does not fit its field, the
// field holds all ones and the true value is elsewhere: an entry's sizes and
// local header offset in its ZIP64 extra field, the counts and the central
// directory's place in the ZIP64 end record, which the locator, right in
// front of the end record, points to.
constexpr uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;
constexpr uint16_t ZIP64_MARK_16 = 0xFFFF;
constexpr uint16_t ZIP64_VERSION_NEEDED = 45;
// The ZIP64 end record; its size field counts the bytes behind itself.
constexpr uint32_t ZIP64_END_REST_SIZE = 4;  // 8 bytes
constexpr uint32_t ZIP64_END_VERSION_MADE_BY = 12;
constexpr uint32_t ZIP64_END_VERSION_NEEDED = 14;
constexpr uint32_t ZIP64_END_DISK = 16;  // 4 bytes
constexpr uint32_t ZIP64_END_DIRECTORY_DISK = 20;
constexpr uint32_t ZIP64_END_ENTRIES_ON_DISK = 24;  // 8 bytes from here on
constexpr uint32_t ZIP64_END_ENTRIES = 32;
constexpr uint32_t ZIP64_END_DIRECTORY_SIZE = 40;
constexpr uint32_t ZIP64_END_DIRECTORY_OFFSET = 48;
constexpr uint32_t ZIP64_END_RECORD_SIZE = 56;  // extensible data may follow
constexpr uint32_t ZIP64_END_REST_MIN = ZIP64_END_RECORD_SIZE - 12;
// The ZIP64 end locator.
constexpr uint32_t ZIP64_LOCATOR_DISK = 4;        // the disk of the ZIP64 end record
constexpr uint32_t ZIP64_LOCATOR_END_OFFSET = 8;  // 8 bytes
constexpr uint32_t ZIP64_LOCATOR_DISKS = 16;
constexpr uint32_t ZIP64_LOCATOR_SIZE = 20;
// The ZIP64 extra field holds, in this order, only the values whose header
// fields hold the mark: the uncompressed size, the compressed size, the
// local header's offset (8 bytes each) and the start disk (4). A local
// header that has it holds both sizes.
constexpr uint16_t ZIP64_EXTRA_FIELD = 0x0001;
constexpr uint32_t ZIP64_EXTRA_VALUE_SIZE = 8;
constexpr uint32_t ZIP64_EXTRA_DISK_SIZE = 4;

// A data descriptor: its signature (the spanning marker's), the CRC-32 and
// both sizes, as mksfx lays every one out. Some writers leave the signature
// out.
constexpr uint32_t DESCRIPTOR_CRC = 4;
constexpr uint32_t DESCRIPTOR_COMPRESSED_SIZE = 8;
constexpr uint32_t DESCRIPTOR_UNCOMPRESSED_SIZE = 12;
constexpr uint32_t DESCRIPTOR_SIZE = 16;
constexpr uint32_t UNSIGNED_DESCRIPTOR_SIZE = 12;
// Behind a local header with a ZIP64 extra field, the sizes take 8 bytes each.
constexpr uint32_t ZIP64_DESCRIPTOR_UNCOMPRESSED_SIZE = 16;
constexpr uint32_t ZIP64_DESCRIPTOR_SIZE = 24;
constexpr uint32_t ZIP64_UNSIGNED_DESCRIPTOR_SIZE = 20;

// A name, an extra field or a comment: a header gives its length in 16 bits.
constexpr uint32_t MAX_FIELD_LENGTH = 0xFFFF;

// General-purpose flags and methods.
constexpr uint16_t FLAG_ENCRYPTED = 0x1;
// With METHOD_LZMA: the stream ends with an end marker.
constexpr uint16_t FLAG_LZMA_END_MARKER = 0x2;
constexpr uint16_t FLAG_DESCRIPTOR = 0x8;
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x40;
constexpr uint16_t FLAG_UTF8_NAME = 0x800;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint16_t METHOD_LZMA = 14;
constexpr uint16_t METHOD_AES = 99;

// The host in the high byte of "version made by" whose external attributes
// hold a Unix mode in their high 16 bits; the low ones keep MS-DOS's bits.
constexpr uint8_t UNIX_HOST = 3;
constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_DIRECTORY = 0x10;

// An extra field is a run of fields, each a 2-byte id and a 2-byte size
// ahead of its body.
constexpr uint32_t EXTRA_FIELD_ID = 0;
constexpr uint32_t EXTRA_FIELD_SIZE = 2;
constexpr uint32_t EXTRA_FIELD_HEAD = 4;

// Info-ZIP's Unicode path field: a version byte, the CRC-32 of the name the
// header holds, then the name in UTF-8.
constexpr uint16_t UNICODE_PATH_FIELD = 0x7075;
constexpr uint8_t UNICODE_PATH_VERSION = 1;
constexpr uint32_t UNICODE_PATH_NAME_CRC = 1;
constexpr uint32_t UNICODE_PATH_HEAD = 5;

// Info-ZIP's extended timestamp: a flags byte, then the Unix times it
// announces, the modification time first (flag bit 0).
constexpr uint16_t EXTENDED_TIME_FIELD = 0x5455;
constexpr uint8_t EXTENDED_TIME_MODIFIED = 0x1;
constexpr uint32_t EXTENDED_TIME_MTIME = 1;
constexpr uint32_t EXTENDED_TIME_MIN = 5;
// Info-ZIP's older Unix field: the access time, then the modification time
// (and in a local header the owner and group), read where no extended
// timestamp gives the time.
constexpr uint16_t OLD_UNIX_FIELD = 0x5855;
constexpr uint32_t OLD_UNIX_MTIME = 4;
constexpr uint32_t OLD_UNIX_MIN = 8;

// The ASi Unix field: the CRC-32 of the rest, then the mode (2 bytes), a
// link size (4), owner and group (2 each), and a link's target.
constexpr uint16_t ASI_UNIX_FIELD = 0x756E;
constexpr uint32_t ASI_UNIX_MODE = 4;
constexpr uint32_t ASI_UNIX_MIN = 14;
// The file type and permission bits of a Unix mode.
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_REGULAR = 0100000;
constexpr uint32_t UNIX_LINK = 0120000;
constexpr uint32_t READ_ONLY_FILE_MODE = UNIX_REGULAR | 0444;

// The Unix mode that a reader of the central directory gives an entry, and
// so the one its local header's ASi Unix field must give: a Unix host's
// from the external attributes' high half; another host's file marked
// read-only 0444, as unzip makes it; else none (0).
inline uint32_t listed_unix_mode(uint16_t version_made_by, uint32_t external_attributes, bool folder_name) {
  if ((version_made_by >> 8) == UNIX_HOST) return external_attributes >> 16;
  const bool folder = (external_attributes & DOS_DIRECTORY) || folder_name;
  return (external_attributes & DOS_READ_ONLY) && !folder ? READ_ONLY_FILE_MODE : 0;
}

// What the stub takes from a local header; it decides by the method and the
// flags, never by the version needed.
struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint16_t time;  // MS-DOS time and date
  uint16_t date;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint16_t name_length;
  uint16_t extra_length;
};

// `record` holds a local header's fields at their offsets: a whole local
// header, or a central header moved on by CENTRAL_SHIFT. What stands in
// front of the version needed is not read.
inline void parse_local_header(const uint8_t* record, LocalHeader& header) {
  header.flags = read_u16(record + LOCAL_FLAGS);
  header.method = read_u16(record + LOCAL_METHOD);
  header.time = read_u16(record + LOCAL_TIME);
  header.date = read_u16(record + LOCAL_DATE);
  header.crc = read_u32(record + LOCAL_CRC);
  header.compressed_size = read_u32(record + LOCAL_COMPRESSED_SIZE);
  header.uncompressed_size = read_u32(record + LOCAL_UNCOMPRESSED_SIZE);
  header.name_length = read_u16(record + LOCAL_NAME_LENGTH);
  header.extra_length = read_u16(record + LOCAL_EXTRA_LENGTH);
}
