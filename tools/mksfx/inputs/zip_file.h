// Reading a ZIP file made by any standard tool: its central directory and the
// local headers it points to.
#pragma once

#include <string>

#include "archive/zip_archive.h"

// Throws std::runtime_error with a message for the user on anything that is
// not a single-disk or split ZIP file whose entries each have bytes of their
// own. ZIP64's records and fields are read, and its extra fields dropped:
// the values are the entries' own.
ZipArchive read_zip(const std::string& path);
