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

// Throws std::runtime_error with a message for the user.
Bytes make_image(const Bytes& stub, const ZipArchive& archive, const SfxOptions& options);

// The configuration block: five strings, each ended by a zero byte.
Bytes make_config_block(const SfxOptions& options);
