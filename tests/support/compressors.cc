#include "compressors.h"

#include <libdeflate.h>

#include <stdexcept>

std::vector<uint8_t> zlib_raw(const std::vector<uint8_t>& data, int level, int window_bits, int mem_level, int strategy,
                              const std::vector<uint8_t>& dictionary) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -window_bits, mem_level, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2 refused the settings");
  if (!dictionary.empty()) deflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size()));
  std::vector<uint8_t> out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::vector<uint8_t> libdeflate_raw(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) throw std::runtime_error("libdeflate refused the level");
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}
