// The archive laid out anew for the stub: every local header complete, every
// data descriptor in its 16-byte form with signature (24 bytes behind a
// ZIP64 local header), and every offset absolute within the image. ZIP64's
// fields and records are written only where a value does not fit without
// them. Headers are made here and held in memory; entry
// data is copied from the input as it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"
#include "zip_archive.h"

// A stretch of the laid-out archive: bytes held here, or input bytes.
struct Piece {
  uint64_t position, size;  // within the laid-out archive
  bool from_input;
  uint64_t from;  // within LaidOutArchive::held, or within the input
};

// A stretch that a reader takes in one piece: a record header with its name
// and extra field (and encryption header), a data descriptor, a signature.
// A spanned set never cuts one across two disks.
struct Unit {
  uint64_t start, end;  // within the laid-out archive
};

struct LaidOutArchive {
  Bytes held;
  std::vector<Piece> pieces;  // one after another from position 0
  uint64_t size = 0;
  uint64_t end_record_offset = 0;  // absolute
  uint64_t total_uncompressed = 0;
  bool any_encrypted = false;
  // What makes the archive need ZIP64 ("70000 entries"); empty for none.
  std::string zip64_need;
  std::vector<Unit> units;                                   // of a spanned set only
  std::vector<uint64_t> local_positions, central_positions;  // within the laid-out archive; central: of a set

  uint64_t end_record_position = 0;
};

// Lays the archive out to begin at `base` in the image. With `spanning_marker`
// it begins with the marker of a spanned set's first segment, and records
// the units and central positions the set is cut and patched by.
LaidOutArchive lay_out(const ZipArchive& archive, uint64_t base, bool spanning_marker = false);

// The `count` held bytes at `position`, for patching a header in place.
uint8_t* held_at(LaidOutArchive& laid_out, uint64_t position, uint64_t count);

// Writes [from, to) of the laid-out archive.
void write_laid_out(OutputFile& out, const LaidOutArchive& laid_out, const ArchiveInput& input, uint64_t from,
                    uint64_t to);
