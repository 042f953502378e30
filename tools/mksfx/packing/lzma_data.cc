#include "packing/lzma_data.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "codec/lzma_decode.h"

namespace {

// The version of the encoder that made the data; readers take it as a
// note. liblzma's own, fixed here so that the bytes do not depend on the
// machine's.
constexpr uint8_t ENCODER_VERSION[2] = {5, 4};

[[noreturn]] void failed(lzma_ret result) {
  if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
  throw std::runtime_error("liblzma failed to compress (error " + std::to_string(static_cast<int>(result)) + ")");
}

}  // namespace

lzma_options_lzma lzma_options_for(uint32_t preset, uint64_t size) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset)) throw std::logic_error("no such LZMA preset");
  const uint64_t needed = std::max<uint64_t>(size, LZMA_DICTIONARY_MIN);
  options.dict_size = static_cast<uint32_t>(std::min<uint64_t>({options.dict_size, needed, LZMA_DICTIONARY_LIMIT}));
  // The model's default of 2 suits data in 4-byte words; on /usr/include,
  // 0 made 0.7 % less, on /usr/share/doc 0.1 % (lc 2 or 4 made more).
  options.pb = 0;
  return options;
}

Bytes lzma_zip_header(const lzma_options_lzma& options) {
  lzma_options_lzma copy = options;
  const lzma_filter filter{LZMA_FILTER_LZMA1, &copy};
  Bytes header{ENCODER_VERSION[0], ENCODER_VERSION[1], LZMA_PROPERTIES_SIZE, 0};
  header.resize(LZMA_ZIP_HEADER_SIZE);
  const lzma_ret result = lzma_properties_encode(&filter, header.data() + 4);
  if (result != LZMA_OK) failed(result);
  return header;
}

Bytes lzma_compress(const uint8_t* in, size_t size, uint32_t preset, size_t limit) {
  lzma_options_lzma options = lzma_options_for(preset, size);
  Bytes out = lzma_zip_header(options);
  if (limit <= out.size()) return {};
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t made = out.size();
  out.resize(limit - 1);
  const lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, in, size, out.data(), &made, out.size());
  if (result == LZMA_BUF_ERROR) return {};
  if (result != LZMA_OK) failed(result);
  out.resize(made);
  return out;
}

LzmaEncoder::LzmaEncoder(uint32_t preset, uint64_t size) {
  lzma_options_lzma options = lzma_options_for(preset, size);
  header = lzma_zip_header(options);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret result = lzma_raw_encoder(&stream, filters);
  if (result != LZMA_OK) failed(result);
}
