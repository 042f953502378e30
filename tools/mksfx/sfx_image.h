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

// Where the configuration block and the archive begin in the image.
struct ImagePlan {
  uint64_t config_offset = 0, archive_offset = 0;
};
ImagePlan plan_image(const Bytes& stub, const SfxOptions& options);

// What the header records about the archive the image carries.
struct ArchiveFacts {
  uint32_t end_record_offset = 0, total_uncompressed = 0;
  bool any_encrypted = false;
};

// The image of `stub` carrying `archive_bytes` at the planned offset. Throws
// std::runtime_error with a message for the user.
Bytes make_image(const Bytes& stub, const SfxOptions& options, const Bytes& archive_bytes, const ArchiveFacts& facts);
// The same for a whole archive, laid out anew at the planned offset.
Bytes make_image(const Bytes& stub, const ZipArchive& archive, const SfxOptions& options);

// The configuration block: five strings, each ended by a zero byte.
Bytes make_config_block(const SfxOptions& options);
