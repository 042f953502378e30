// A file read whole: the stub, the licence, the icon.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_input.h"

// Throws std::runtime_error "cannot read the WHAT PATH: why", or, once more
// than `limit` bytes have come, "the WHAT PATH is larger than LIMIT bytes,
// ..." without reading the rest.
Bytes read_whole_file(const std::string& path, const char* what, size_t limit = SIZE_MAX);
