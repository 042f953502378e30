/*
 * Reads a file in 64 KiB chunks into memory, failing once it passes `limit`.
 */
#include "files/whole_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

Bytes read_whole_file(const std::string& path, const char* what, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  std::array<char, 1 << 16> chunk;
  // A stream that did not open reads nothing, and errno stays the open's.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + in.gcount());
    // The limit is checked after each chunk. For example, with a limit of 100 a first read of 150
    // bytes throws, and at most one chunk beyond the limit is ever read.
    if (bytes.size() > limit)
      throw std::runtime_error(std::string("the ") + what + " " + path + " is larger than " + std::to_string(limit) +
                               " bytes, the most mksfx takes");
  }
  // End of file sets failbit as well, so only bad() marks a read error.
  if (!in.is_open() || in.bad())
    throw std::runtime_error(std::string("cannot read the ") + what + " " + path + ": " + strerror(errno));
  return bytes;
}
