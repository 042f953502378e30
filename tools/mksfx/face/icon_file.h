// A Windows icon file (.ico): its images, each with the directory entry that
// describes it, as the program's icon group takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_input.h"

struct IconImage {
  // The directory entry's first 12 bytes: width, height, colours, reserved,
  // planes, bits per pixel and the image's size, as the group repeats them.
  uint8_t entry[12];
  Bytes data;  // a bitmap (BITMAPINFOHEADER and pixels) or a PNG
};

// An icon is carried in every copy of the self-extractor. 1 MiB holds every
// size Windows shows, 256 pixels square uncompressed at 32 bits (about
// 260 KiB) with the smaller ones, several times over; a larger file is
// refused before it is read whole.
constexpr size_t ICON_FILE_MAX = 1 << 20;

// Throws std::runtime_error naming `path` when the file cannot be read or is
// not an icon.
std::vector<IconImage> read_icon_file(const std::string& path);
