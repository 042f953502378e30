// The temporary file that holds the entry data of an archive mksfx makes,
// until it is copied into the self-extractor. It has no name from the start
// (or from just after it is made), so nothing is left behind, whatever ends
// the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_input.h"

struct ScratchFile {
  FileDescriptor fd;
  std::string shown;  // "a temporary file in FOLDER", for messages
  uint64_t size = 0;
};

// In $TMPDIR, else /tmp. Each throws std::runtime_error with the reason.
ScratchFile open_scratch_file();
void append_scratch(ScratchFile& scratch, const void* data, size_t size);
// Drops everything from `size` on.
void cut_scratch(ScratchFile& scratch, uint64_t size);
