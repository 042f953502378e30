// An archive mksfx makes of files and folders. Its entries come as read_zip
// gives those of a ZIP file, their data in a temporary file of their own, so
// that the rest of the way is the same for both.
#pragma once

#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "packing/packing_threads.h"

// Entries are made on a Unix host: the mode in the external attributes, the
// modification time in an extended timestamp (no later than
// SOURCE_DATE_EPOCH), no owner, sorted by name. The names are checked for
// the stub before any data is read (`linux_stub` as check_entries
// takes it). The data is compressed at `packing`'s level on its number of
// threads. Where the stub does not read ZIP64, `zip64_limit` says so
// (image/sfx_image.h), and the archive is refused as soon as it would need it:
// more than 65,535 entries, a file of 4 GiB, data past 4 GiB. A command to
// run, unless empty, is held against the names before any data is read too
// (check_run_command). Throws std::runtime_error naming the file at fault.
ZipArchive build_archive(const std::vector<std::string>& operands, const std::string& output, bool linux_stub,
                         const Packing& packing, const std::string& zip64_limit, const std::string& run_command);
