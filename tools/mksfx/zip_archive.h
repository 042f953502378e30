// Reading a ZIP file made by any standard tool, and laying it out anew for
// the stub: every local header complete, every data descriptor in its 16-byte
// form with signature, and every offset absolute within the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ZipEntry {
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  std::string name;
  Bytes central_extra;
  Bytes local_extra;
  Bytes comment;
  uint64_t data_offset = 0;  // within the input file
};

struct ZipArchive {
  std::vector<ZipEntry> entries;  // in the order of their data in the file
  Bytes comment;
  Bytes file;  // the whole input; a split archive's segments joined
  bool split = false;
  uint64_t first_segment_size = 0;  // of a split archive
};

constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x1;
constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 0x8;

// Throws std::runtime_error with a message for the user on anything that is
// not a single-disk, non-ZIP64 ZIP file.
ZipArchive read_zip(const std::string& path);

// A stretch that a reader takes in one piece: a record header with its name
// and extra field (and encryption header), a data descriptor, a signature.
// A spanned set never cuts one across two disks.
struct Unit {
  uint64_t start, end;  // within LaidOutArchive::bytes
};

struct LaidOutArchive {
  Bytes bytes;
  uint32_t end_record_offset = 0;  // absolute
  uint32_t total_uncompressed = 0;
  bool any_encrypted = false;
  std::vector<Unit> units;
  std::vector<uint64_t> local_positions, central_positions;  // within bytes
  uint64_t end_record_position = 0;
};

// Lays the archive out to begin at `base` in the image. With `spanning_marker`
// it begins with the marker of a spanned set's first segment.
LaidOutArchive lay_out(const ZipArchive& archive, uint64_t base, bool spanning_marker = false);
