// A file read whole: the stub, the licence, the icon.
#pragma once

#include <string>

#include "archive_input.h"

// Throws std::runtime_error "cannot read the WHAT PATH: why".
Bytes read_whole_file(const std::string& path, const char* what);
