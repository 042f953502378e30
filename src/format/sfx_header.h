// The self-extractor image: the stub, then a configuration block and a ZIP
// archive. The building tool fills SfxHeader in the stub's data; the stub
// finds everything through it (session/stub_header.h).
#pragma once

#include <cstddef>
#include <cstdint>

// SfxFlags.
constexpr uint32_t SFX_OVERWRITE = 0x2;
constexpr uint32_t SFX_TITLE = 0x10;
constexpr uint32_t SFX_ENCRYPTED = 0x100;
constexpr uint32_t SFX_AUTO = 0x200;
constexpr uint32_t SFX_CRC_AFTER_HEADERS = 0x800;
constexpr uint32_t SFX_SPANNED = 0x1000;
constexpr uint32_t SFX_SPAN_EXE = 0x8000;
constexpr uint32_t SFX_DIALOG_TITLE = 0x40000;
constexpr uint32_t SFX_START_QUESTION = 0x80000;
constexpr uint32_t SFX_START_OK_CANCEL = 0x100000;
// The image check runs on to checked_end, over the archive too, so that a
// damaged archive is refused before anything is written.
constexpr uint32_t SFX_CRC_WHOLE_ARCHIVE = 0x200000;
// The configuration block carries, behind its five strings, the command to
// run in the target folder after a complete unpack, then a licence text to
// accept before anything is unpacked, each where its flag is set, in that
// order.
constexpr uint32_t SFX_RUN_COMMAND = 0x400000;
constexpr uint32_t SFX_LICENSE = 0x800000;
// Unpack into a new private temporary folder, removed after the command.
constexpr uint32_t SFX_TEMP_FOLDER = 0x1000000;
// The dialog leaves out the button that starts the archiver, and the help
// its mention of other zip programs: someone else's installer offers only
// to install.
constexpr uint32_t SFX_NO_ARCHIVER_BUTTON = 0x2000000;
// The archive's one entry, SOLID_ENTRY_NAME, is an LZMA stream that decodes
// to a whole ZIP archive of stored entries: the files to unpack.
constexpr uint32_t SFX_SOLID = 0x4000000;
inline constexpr char SOLID_ENTRY_NAME[] = "solid.zip";

// StubAbilities: what a stub can do of the above, recorded in its header
// record when it is built, so that the building tool refuses to make an
// image whose stub would silently skip part of its configuration.
constexpr uint16_t STUB_RUNS_COMMAND = 0x1;
constexpr uint16_t STUB_ASKS_LICENSE = 0x2;
constexpr uint16_t STUB_TEMP_FOLDER = 0x4;
constexpr uint16_t STUB_HIDES_ARCHIVER_BUTTON = 0x8;  // the console's, which has none, too
// Entries of method 14, LZMA; stored and Deflate entries every stub decodes.
constexpr uint16_t STUB_DECODES_LZMA = 0x10;
// Images past 4 GiB and archives with ZIP64 records: the header record's
// high halves below, 64-bit positions and sizes. The Windows stub keeps to
// 32 bits.
constexpr uint16_t STUB_READS_ZIP64 = 0x20;
// Images with SFX_SOLID.
constexpr uint16_t STUB_UNPACKS_SOLID = 0x40;

inline constexpr uint8_t SFX_MARKER[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
constexpr uint32_t SFX_HEADER_SIZE = 60;
constexpr uint16_t SFX_COMPLETED = 0xFFFF;
constexpr uint8_t COMPLETED_MARK = 8;
// The largest position or size the header record holds: 48 bits.
constexpr uint64_t SFX_HEADER_MAX_VALUE = (uint64_t{1} << 48) - 1;
constexpr uint32_t CONFIG_BLOCK_MAX = 1256;  // the five strings
constexpr int CONFIG_STRING_COUNT = 5;
constexpr uint32_t RUN_COMMAND_MAX = 1023;  // bytes, without the terminator
constexpr uint32_t LICENSE_MAX = 65535;
constexpr uint32_t CONFIG_BLOCK_WITH_EXTRAS_MAX = CONFIG_BLOCK_MAX + RUN_COMMAND_MAX + 1 + LICENSE_MAX + 1;

// Executable headers: the PE signature, file header and optional header (the
// console stubs' ELF header is in format/elf_header.h). The CRC check may
// start behind them.
constexpr uint32_t PE_HEADERS_SIZE = 248;
constexpr uint32_t PE_ENTRY_POINT_OFFSET = 40;  // within those 248 bytes
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint32_t DOS_LFANEW_OFFSET = 60;

// The 60-byte header record; all fields little-endian.
struct SfxHeader {
  uint8_t marker[8];
  uint32_t image_crc;           // CRC-32 of the checked range, computed with this field 0; 0: no check
  uint32_t archive_offset;      // the archive's first byte; the end of the checked range without
                                // SFX_CRC_WHOLE_ARCHIVE
  uint32_t config_offset;       // SfxConfig; 0: none
  uint32_t end_record_offset;   // the end of central directory record; 0: no probe
  uint32_t total_uncompressed;  // the meter's 100 %
  uint32_t flags;               // SfxFlags
  uint32_t checked_end;         // with SFX_CRC_WHOLE_ARCHIVE: the end of the checked range, the
                                // archive's last byte + 1 (a signature may follow)
  uint16_t disk_count;          // a spanned set's disks, so that running past the last is known as
                                // damage before its end record is read; 0: not recorded
  uint16_t abilities;           // StubAbilities, set when the stub is built
  uint8_t reserved1[2];
  uint16_t completion;     // 0 until the building tool completed the image
  uint8_t completed_mark;  // COMPLETED_MARK in a completed image
  uint8_t reserved2;
  // Bits 32-47 of the fields above, for images past 4 GiB: zero in every
  // other image, which is then what it was before they were read.
  uint16_t end_record_offset_high;
  uint16_t total_uncompressed_high;
  uint16_t checked_end_high;
  uint8_t reserved4[2];
  uint8_t entry_point_rva[4];  // unaligned
  uint8_t reserved3[2];
};
static_assert(sizeof(SfxHeader) == SFX_HEADER_SIZE, "the header record is 60 bytes");
static_assert(offsetof(SfxHeader, disk_count) == 36, "disk count at 36");
static_assert(offsetof(SfxHeader, abilities) == 38, "abilities at 38");
static_assert(offsetof(SfxHeader, completion) == 42, "completion at 42");
static_assert(offsetof(SfxHeader, end_record_offset_high) == 46, "high halves from 46");
static_assert(offsetof(SfxHeader, entry_point_rva) == 54, "entry point at 54");
