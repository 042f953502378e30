/*
 * Builds raw Deflate streams with zlib and libdeflate as test input for the decoder. zlib_stream
 * sets up a deflater and can prime it with a dictionary. It either compresses everything in one
 * Z_FINISH call, or first feeds the input in varying pieces, each with its own flush mode followed
 * by a change of level and strategy. libdeflate_raw compresses in one call into a buffer of the
 * library's bound size. Refused settings are thrown as runtime_error.
 */
#include "compressors.h"

#include <libdeflate.h>

#include <algorithm>
#include <stdexcept>

namespace {

std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& data, int level, int window_bits, int mem_level,
                                 int strategy, const std::vector<uint8_t>& dictionary, bool flushing) {
  z_stream zs{};
  // A negative window_bits makes zlib write raw Deflate, with no zlib header or checksum.
  if (deflateInit2(&zs, level, Z_DEFLATED, -window_bits, mem_level, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2 refused the settings");
  if (!dictionary.empty()) deflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size()));
  // Flushes cost a few bytes each: ample room, so no call ever runs short.
  std::vector<uint8_t> out(deflateBound(&zs, data.size()) * 2 + 4096);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (flushing) {
    static const int flushes[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK, Z_NO_FLUSH};
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    size_t done = 0;
    for (int i = 0; done < data.size(); ++i) {
      // Sizes follow 1 + (i*7919) mod 12000, capped by what is left. i=0 gives 1 byte, i=1 gives
      // 7920, and i=2 gives 15838 mod 12000 + 1 = 3839.
      size_t piece = std::min<size_t>(data.size() - done, 1 + (i * 7919) % 12000);
      // deflate advances next_in itself, so only avail_in is set for each piece. The ample output
      // room lets each call take the whole piece.
      zs.avail_in = static_cast<uInt>(piece);
      if (deflate(&zs, flushes[i % 5]) == Z_STREAM_ERROR) throw std::runtime_error("deflate refused a flush");
      done += piece;
      // The new level and strategy apply to the next piece. Starting at level 9, i=0 keeps 9 and
      // i=1 drops to 0, which gives stored blocks.
      if (deflateParams(&zs, (level + i) % 10, strategies[i % 5]) != Z_OK)
        throw std::runtime_error("deflateParams refused new settings");
    }
  } else {
    zs.avail_in = static_cast<uInt>(data.size());
  }
  int status = deflate(&zs, Z_FINISH);
  // total_out counts every byte written, so this trims the unused room.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace

std::vector<uint8_t> zlib_raw(const std::vector<uint8_t>& data, int level, int window_bits, int mem_level, int strategy,
                              const std::vector<uint8_t>& dictionary) {
  return zlib_stream(data, level, window_bits, mem_level, strategy, dictionary, false);
}

std::vector<uint8_t> zlib_raw_flushing(const std::vector<uint8_t>& data, int level, int window_bits, int mem_level,
                                       int strategy) {
  return zlib_stream(data, level, window_bits, mem_level, strategy, {}, true);
}

std::vector<uint8_t> libdeflate_raw(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) throw std::runtime_error("libdeflate refused the level");
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
  // The returned count is the compressed size, so the buffer shrinks to it.
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}
