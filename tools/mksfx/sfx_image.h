// Making a self-extractor image from a stub (PE or ELF) and a laid-out
// archive: the configuration block, the header record, the PE section that
// carries them, and the image CRC, computed last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip_archive.h"

struct SfxOptions {
  uint32_t flags = 0;  // SfxFlags chosen by the user
  bool check_crc = true;
  std::string folder, start_message, title, info;
};

// The layout of a PE stub's headers.
struct PeLayout {
  size_t lfanew, optional_header, section_table;
  uint16_t sections;
  uint32_t file_alignment, section_alignment, size_of_headers;
};

// A bare stub, checked once: where its header record is and how its
// executable headers lie.
struct Stub {
  Bytes bytes;
  size_t header_at = 0;
  bool elf = false;
  PeLayout pe{};
};
// Throws std::runtime_error when `bytes` is not a bare stub.
Stub read_stub(Bytes bytes);

// Where the configuration block and the archive begin in the image.
struct ImagePlan {
  uint64_t config_offset = 0, archive_offset = 0;
};
ImagePlan plan_image(const Stub& stub, const SfxOptions& options);

// What the header records about the archive the image carries.
struct ArchiveFacts {
  uint32_t end_record_offset = 0, total_uncompressed = 0;
  bool any_encrypted = false;
};

// The image of `stub` carrying `archive_bytes` at the planned offset. Throws
// std::runtime_error with a message for the user.
Bytes make_image(const Stub& stub, const SfxOptions& options, const Bytes& archive_bytes, const ArchiveFacts& facts);
// The same for a whole archive, laid out anew at the planned offset.
Bytes make_image(const Stub& stub, const ZipArchive& archive, const SfxOptions& options);

// The configuration block: five strings, each ended by a zero byte.
Bytes make_config_block(const SfxOptions& options);
