/*
 * Computes ZIP's CRC-32 with a table built once on first use, inverting before and after the fold.
 */
#include "archive/zip_crc.h"

#include "codec/crc32.h"

namespace {

const Crc32Table& table() {
  static const Crc32Table built = [] {
    Crc32Table t;
    crc32_build_table(t);
    return t;
  }();
  return built;
}

}  // namespace

uint32_t zip_crc32(uint32_t crc, const void* data, size_t size) {
  return ~crc32_fold(table(), ~crc, static_cast<const uint8_t*>(data), size);
}
