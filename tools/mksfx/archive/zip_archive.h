// Reading a ZIP file made by any standard tool: its central directory and the
// local headers it points to. Entry data stays in the input until it is
// copied to the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_input.h"
#include "codec/zip_crypto.h"
#include "format/zip_records.h"
#include "kept_entry.h"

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

// Throws std::runtime_error with a message for the user on anything that is
// not a single-disk or split ZIP file whose entries each have bytes of their
// own. ZIP64's records and fields are read, and its extra fields dropped:
// the values are the entries' own.
ZipArchive read_zip(const std::string& path);

// A name as messages show it: a control character could drive the terminal,
// so each byte that is no printable character is shown as \xNN: controls,
// DEL, C1 controls (C2 80 to C2 9F), the characters that turn a line's
// direction or show nothing (U+202E and its kin), and bytes that do not form
// UTF-8.
std::string shown(const std::string& name);

// Where an entry comes from, as a refusal names it: the archive or, for an
// archive mksfx made, the entry's file on disk; that is what the user can
// rename.
const std::string& origin_of(const ZipArchive& archive, const ZipEntry& e);

// Throws std::runtime_error "WHERE: entry NAME: WHY".
[[noreturn]] void refuse_entry(const std::string& where, const std::string& name, const std::string& why);
