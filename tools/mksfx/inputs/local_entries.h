// The local entries held to the central directory: each central record must
// lead to a local header that says what the record says, and every local
// header to a record of its own, with no two entries sharing their bytes.
// The stub reads the local headers from front to back, a scanner the central
// directory: they must see the same entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "archive/kept_entry.h"
#include "inputs/directory_end.h"

// Completes `e`, read from its central record, from its local entry: where
// its local header (`local_offset` on `start_disk`, as the record gives it),
// data and end are, and the local extra field. `disk_base` holds where each
// disk begins in the input. Refuses a local header that is missing or
// disagrees with the record, and data that runs past the archive.
void read_local_entry(const ArchiveInput& input, ZipEntry& e, uint64_t local_offset, uint32_t start_disk,
                      const DirectoryPlace& place, const std::vector<uint64_t>& disk_base, const std::string& path);

// The stub reads the archive from front to back, so every central record
// must lead to a local entry of its own: a shared or overlapping one would
// be written twice, or read from the middle of another entry's data.
// `entries` are in the order of their data.
void refuse_overlaps(const std::vector<KeptEntry>& entries, const std::string& path);

// Walks the local entries in file order, from the archive's first byte (or
// the file's, where that begins a local header: offsets made to point past
// it would hide it), and refuses one that no central record lists: the stub
// would never see it, while a reader that walks the local headers would.
// Whatever else lies between the entries is left alone.
void refuse_unlisted_entries(const ArchiveInput& input, const std::vector<KeptEntry>& entries, uint64_t archive_start,
                             uint64_t cd_start, const std::string& path);
