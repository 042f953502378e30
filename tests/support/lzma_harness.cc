/*
 * Drives the LZMA decoder through its streaming interface and uses liblzma as encoder and oracle.
 * unlzma_with copies the input, feeds it through a source that refills fixed-size slices, and
 * reads the header. It then asks a caller-supplied function for a window of the size
 * lzma_window_size computes, and decodes into a sink that appends every take. The sink throws on
 * takes of zero or more than INFLATE_WINDOW_SIZE bytes. The two unlzma_data overloads differ in
 * where the decoder and window live: new for each call, or kept in a KeptLzmaDecoder across calls.
 * liblzma_zip_data writes a header then raw LZMA1 data, which liblzma_decode checks and decodes to
 * a given size.
 */
#include "lzma_harness.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

struct PieceSource : InflateSource {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t piece;
};

bool refill_piece(InflateSource& base) {
  PieceSource& s = static_cast<PieceSource&>(base);
  if (s.at == s.size) return false;
  // With size 5000 and piece 2048, the slices are 2048, 2048 and 904. The next call then returns
  // false.
  const size_t n = std::min(s.piece, s.size - s.at);
  // Slices point straight into the copy rather than into a separate buffer.
  s.next = s.data + s.at;
  s.avail = static_cast<uint32_t>(n);
  s.at += n;
  return true;
}

struct CollectingSink : InflateSink {
  Bytes* output;
};

void collect(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  if (count == 0 || count > INFLATE_WINDOW_SIZE) throw std::logic_error("the sink takes 1 to 32 KiB at a time");
  Bytes& out = *static_cast<CollectingSink&>(base).output;
  out.insert(out.end(), bytes, bytes + count);
}

}  // namespace

namespace {

// Decodes `data` with `decoder` into a window that `window_for` gives for
// the stream's size.
template <typename WindowFor>
LzmaOutcome unlzma_with(LzmaDecoder& decoder, WindowFor window_for, const Bytes& data, uint32_t size, bool end_marker,
                        size_t piece) {
  // The copy has exactly the input's size, with one byte for empty input.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[data.empty() ? 1 : data.size()]);
  std::copy(data.begin(), data.end(), copy.get());
  PieceSource source;
  source.next = nullptr;
  source.avail = 0;
  source.refill = refill_piece;
  source.data = copy.get();
  source.size = data.size();
  source.at = 0;
  source.piece = piece;
  LzmaOutcome outcome{UNLZMA_OK, {}};
  LzmaStream stream;
  outcome.result = read_lzma_header(source, stream.properties);
  // A header failure returns its result with empty output.
  if (outcome.result != UNLZMA_OK) return outcome;
  stream.size = size;
  stream.end_marker = end_marker;
  stream.window_size = lzma_window_size(stream.properties, size);
  stream.window = window_for(stream.window_size);
  CollectingSink sink;
  sink.take = collect;
  sink.output = &outcome.output;
  outcome.result = unlzma_stream(decoder, stream, source, sink);
  return outcome;
}

}  // namespace

LzmaOutcome unlzma_data(const Bytes& data, uint32_t size, bool end_marker, size_t piece) {
  std::unique_ptr<uint8_t[]> window;
  const auto decoder = std::make_unique<LzmaDecoder>();
  // Each call allocates a window of exactly the size asked for. window owns it, so it outlives
  // unlzma_with and is freed when this function returns.
  auto exact = [&window](uint32_t window_size) {
    window.reset(new uint8_t[window_size]);
    return window.get();
  };
  return unlzma_with(*decoder, exact, data, size, end_marker, piece);
}

LzmaOutcome unlzma_data(KeptLzmaDecoder& kept, const Bytes& data, uint32_t size, bool end_marker) {
  auto grown = [&kept](uint32_t window_size) {
    // The block only grows, so a smaller later stream reuses the larger block. The decoder object
    // is also reused, and refills are fixed at 2048 bytes.
    if (kept.block.size() < window_size) kept.block.resize(window_size);
    return kept.block.data();
  };
  return unlzma_with(kept.decoder, grown, data, size, end_marker, 2048);
}

Bytes liblzma_zip_data(const Bytes& input, uint32_t preset, const LzmaProperties* properties) {
  lzma_options_lzma options;
  // lzma_lzma_preset returns true for an unsupported preset.
  if (lzma_lzma_preset(&options, preset)) throw std::logic_error("no such preset");
  if (properties) {
    options.lc = properties->lc;
    options.lp = properties->lp;
    options.pb = properties->pb;
    options.dict_size = properties->dictionary_size;
  }
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Room is the header plus one and a half times the input plus 1024. For 1000 input bytes that is
  // the header plus 2524.
  Bytes out(LZMA_ZIP_HEADER_SIZE + input.size() + input.size() / 2 + 1024);
  out[2] = LZMA_PROPERTIES_SIZE;
  // The encoded properties go at offset 4 of the header.
  if (lzma_properties_encode(&filters[0], out.data() + 4) != LZMA_OK) throw std::logic_error("properties");
  // lzma_raw_buffer_encode starts writing at made and advances it, so the data follows the header
  // and made ends as the total size.
  size_t made = LZMA_ZIP_HEADER_SIZE;
  if (lzma_raw_buffer_encode(filters, nullptr, input.data(), input.size(), out.data(), &made, out.size()) != LZMA_OK)
    throw std::runtime_error("liblzma could not encode");
  out.resize(made);
  return out;
}

OracleOutcome liblzma_decode(const Bytes& data, uint32_t size) {
  OracleOutcome outcome{false, {}};
  // Rejects input that is shorter than the header, has an unexpected properties-size byte, or has
  // a nonzero byte 3.
  if (data.size() < LZMA_ZIP_HEADER_SIZE || data[2] != LZMA_PROPERTIES_SIZE || data[3] != 0) return outcome;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, data.data() + 4, LZMA_PROPERTIES_SIZE) != LZMA_OK) return outcome;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // Allowing an end marker and giving the known size lets liblzma accept streams with or without
  // the marker.
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = size;
  options->ext_size_high = 0;
  lzma_stream z = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&z, filters);
  // lzma_properties_decode allocated these options, and they are freed here once the decoder is
  // set up.
  free(options);
  if (init != LZMA_OK) return outcome;
  // One spare byte makes output longer than size visible and fail the check.
  outcome.output.resize(size_t{size} + 1);
  z.next_in = data.data() + LZMA_ZIP_HEADER_SIZE;
  z.avail_in = data.size() - LZMA_ZIP_HEADER_SIZE;
  z.next_out = outcome.output.data();
  z.avail_out = outcome.output.size();
  const lzma_ret result = lzma_code(&z, LZMA_FINISH);
  outcome.output.resize(outcome.output.size() - z.avail_out);
  // ok holds only when liblzma reached the stream's end, used all input and produced exactly size
  // bytes.
  outcome.ok = result == LZMA_STREAM_END && z.avail_in == 0 && outcome.output.size() == size;
  lzma_end(&z);
  return outcome;
}
