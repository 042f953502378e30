// An entry as an archive keeps it for the whole run. A million entries must
// not take many times their central directory's size, so the bytes of each
// (name, extra fields, comment, source) share one block, where five
// containers would take more room than most entries' bytes. The work on an
// entry is done on a ZipEntry opened from it.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/zip_entry.h"

struct KeptEntry : EntryNumbers {
  std::unique_ptr<uint8_t[]> bytes;
  // Name, central extra, local extra, comment, source: a header holds each
  // of the first four to 16 bits, and the system a path to fewer.
  uint16_t lengths[5] = {};
};

KeptEntry keep(const ZipEntry& e);
ZipEntry open(const KeptEntry& k);
// Puts what the work on `e` changed back into `k`.
void keep_changes(KeptEntry& k, const ZipEntry& e);
