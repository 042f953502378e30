// A solid archive: the entries of an archive mksfx packed, every one stored,
// laid out as a whole ZIP archive of their own, and that compressed as one
// LZMA stream, the single entry of the archive the image carries. The files
// share one dictionary, as in a tar.xz, and any ZIP reader still opens both
// layers.
#pragma once

#include <cstdint>

#include "archive/zip_archive.h"

// mksfx --solid without a level. 9's dictionary, 64 MiB, is the largest the
// stub takes; its extreme mode (--best) made /usr/include 0.9 % smaller for
// 1.36 times the CPU time, more than makeself --xz takes (README).
constexpr uint32_t SOLID_DEFAULT_PRESET = 9;

// The archive whose one entry, SOLID_ENTRY_NAME, is `inner` laid out, its
// folders first and then its files by kind (solid_archive.cc), and
// compressed at `preset`, with the dictionary no larger than `inner`. The
// stream goes to a temporary file as it is made; `inner`'s data is read from
// its input once. Throws std::runtime_error with a message for the user.
ZipArchive make_solid(ZipArchive inner, uint32_t preset);
