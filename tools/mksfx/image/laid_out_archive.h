// The archive laid out anew for the stub: every local header complete, every
// data descriptor in its 16-byte form with signature (24 bytes behind a
// ZIP64 local header), and every offset absolute within the image. ZIP64's
// fields and records are written only where a value does not fit without
// them. Only the end records are held in memory, and a spanned set's central
// directory: the other headers and the descriptors are made again as they
// are written, and entry data is copied from the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "files/output_file.h"

// A stretch that a reader takes in one piece: a record header with its name
// and extra field (and encryption header), a data descriptor, a signature.
// A spanned set never cuts one across two disks.
struct Unit {
  uint64_t start, end;  // within the laid-out archive
};

struct LaidOutArchive {
  Bytes held;         // from held_start to the end
  uint64_t base = 0;  // where the archive begins in the image
  uint64_t central_start = 0, held_start = 0;
  bool spanning_marker = false;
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

// The `count` held bytes at `position`, for patching a central record or the
// end record in place.
uint8_t* held_at(LaidOutArchive& laid_out, uint64_t position, uint64_t count);

// Writes [from, to) of the laid-out archive, its headers made from `archive`.
void write_laid_out(OutputFile& out, const LaidOutArchive& laid_out, const ZipArchive& archive, uint64_t from,
                    uint64_t to);
