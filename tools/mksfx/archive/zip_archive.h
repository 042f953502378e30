// An archive as mksfx holds it on its way to the image, whether read from a
// ZIP file or made of files and folders: its entries in the order of their
// data, which stays in the input until it is copied to the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "archive/kept_entry.h"
#include "codec/zip_crypto.h"
#include "format/zip_records.h"

// The version a reader needs for Deflate, a folder or traditional
// encryption: 2.0.
constexpr uint16_t VERSION_DEFLATE_OR_FOLDER = 20;
// Made on Unix by a writer of version 3.0, as Info-ZIP's zip says; an entry
// needs 6.3 for LZMA, 2.0 for Deflate or a folder, 1.0 else.
constexpr uint16_t VERSION_MADE_BY = UNIX_HOST << 8 | 30;
constexpr uint16_t VERSION_BASIC = 10;
constexpr uint16_t VERSION_LZMA = 63;

struct ZipArchive {
  std::string path;                // as given, for messages
  std::vector<KeptEntry> entries;  // in the order of their data in the file
  Bytes comment;
  ArchiveInput input;
  bool split = false;
  uint64_t first_segment_size = 0;  // of a split archive
};

// Where an entry comes from, as a refusal names it: the archive or, for an
// archive mksfx made, the entry's file on disk; that is what the user can
// rename.
const std::string& origin_of(const ZipArchive& archive, const ZipEntry& e);
