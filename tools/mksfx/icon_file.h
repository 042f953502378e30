// A Windows icon file (.ico): its images, each with the directory entry that
// describes it, as the program's icon group takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_input.h"

struct IconImage {
  // The directory entry's first 12 bytes: width, height, colours, reserved,
  // planes, bits per pixel and the image's size, as the group repeats them.
  uint8_t entry[12];
  Bytes data;  // a bitmap (BITMAPINFOHEADER and pixels) or a PNG
};

// Throws std::runtime_error naming `path` when the file cannot be read or is
// not an icon.
std::vector<IconImage> read_icon_file(const std::string& path);
