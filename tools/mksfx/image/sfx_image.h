// Making a self-extractor image from a stub (PE or ELF) and a laid-out
// archive: the configuration block, the header record, the PE section that
// carries the block (the archive follows the last section), and the image
// CRC, computed while the image is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "image/laid_out_archive.h"

struct SfxOptions {
  uint32_t flags = 0;  // SfxFlags chosen by the user
  bool check_crc = true;
  // What a Windows image leaves out unless asked for: the archiver's button
  // (--archiver-button), and the executable's headers from the image check
  // (--crc-whole-image checks them too, which signing then breaks).
  bool archiver_button = false;
  bool crc_whole_image = false;
  std::string folder, start_message, title, info;
  std::string run_command, license;  // each stored where its flag is set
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
  uint16_t abilities = 0;  // StubAbilities
  bool elf = false;
  PeLayout pe{};
};
// Throws std::runtime_error when `bytes` is not a bare stub.
Stub read_stub(Bytes bytes);
// Whether `bytes` hold a ZIP record's signature, which a reader that scans
// the image from its start would take for a record.
bool holds_zip_signature(const Bytes& bytes);

// Where the configuration block and the archive begin in the image.
struct ImagePlan {
  uint64_t config_offset = 0, archive_offset = 0;
};
ImagePlan plan_image(const Stub& stub, const SfxOptions& options);

// What the header records about the archive the image carries.
struct ArchiveFacts {
  uint64_t end_record_offset = 0, total_uncompressed = 0;
  bool any_encrypted = false;
  // The image carries the whole archive, so that the image check can cover
  // it; a spanned set's program carries a segment at most.
  bool whole_archive = false;
  uint16_t disk_count = 0;  // of a spanned set
  std::string zip64_need;   // as LaidOutArchive has it
};

// What surrounds the archive in an image.
struct ImageFrame {
  Bytes front;        // the stub with its headers and header record filled (but the CRC), then the configuration block
  uint64_t size = 0;  // of the whole image
  // The checked range, empty without a check, and where its CRC goes.
  uint64_t crc_start = 0, crc_end = 0, crc_field = 0;
};
// Throws std::runtime_error with a message for the user, among others where
// the archive needs ZIP64 or the image passes 4 GiB and the stub reads
// neither.
ImageFrame frame_image(const Stub& stub, const SfxOptions& options, uint64_t archive_size, const ArchiveFacts& facts);

// Writes the image of `frame` carrying [from, to) of the laid-out archive,
// and seals its CRC.
void write_image(OutputFile& out, const ImageFrame& frame, const LaidOutArchive& laid_out, const ZipArchive& archive,
                 uint64_t from, uint64_t to);

// The configuration block: five strings, each ended by a zero byte, then the
// command and the licence where their flags are set.
Bytes make_config_block(const SfxOptions& options);
// Throws when the stub cannot do what the options ask of it, or decode the
// LZMA entries that `lzma` asks for.
void check_abilities(const Stub& stub, const SfxOptions& options, bool lzma);

// What a refusal says after what needs ZIP64 when the stub does not read it
// ("; the Windows stub reads ..."); empty when it does.
std::string zip64_limit(const Stub& stub);
