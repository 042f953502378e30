#include "entries/data_checks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "archive/name_text.h"
#include "archive/zip_crc.h"
#include "codec/lzma_decode.h"
#include "format/entry_names.h"

namespace {

constexpr uint32_t READ_BLOCK = 1 << 20;

// The entry's data read from the input a block at a time; the block serves
// every entry.
struct DataReader {
  const ArchiveInput& input;
  Bytes& block;
  uint64_t at, left;
  // The next bytes, none once the data is exhausted.
  uint32_t next() {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(left, READ_BLOCK));
    read_input(input, at, block.data(), count);
    at += count;
    left -= count;
    return count;
  }
};

// What the data decodes to: counted, and no further than one byte past the
// size, so that a bomb is never decoded whole.
struct Decoded {
  uint64_t size = 0, limit;
  uint32_t crc = 0;
  bool past_size() const { return size > limit; }
  void take(const uint8_t* bytes, uint64_t count) {
    size += count;
    crc = zip_crc32(crc, bytes, count);
  }
};

struct InflateStream {
  z_stream z{};
  InflateStream() {
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() { inflateEnd(&z); }
};

// Empty when the data is a whole Deflate stream, else why not. The stream
// and `out` serve every entry.
std::string inflate_entry(DataReader& reader, Decoded& decoded, InflateStream& stream, Bytes& out) {
  if (inflateReset(&stream.z) != Z_OK) throw std::bad_alloc();
  stream.z.avail_in = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.z.avail_in == 0) {
      stream.z.next_in = reader.block.data();
      stream.z.avail_in = reader.next();
      if (stream.z.avail_in == 0) return "its Deflate data ends early";
    }
    // One byte past the size at most, and that byte ends the check.
    const uint64_t room = std::min<uint64_t>(READ_BLOCK, decoded.limit + 1 - decoded.size);
    stream.z.next_out = out.data();
    stream.z.avail_out = static_cast<uInt>(room);
    result = inflate(&stream.z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return "its Deflate data is damaged";
    decoded.take(out.data(), room - stream.z.avail_out);
    if (decoded.past_size()) return {};
  }
  return {};
}

// libdeflate decodes faster, but only data held whole: an entry whose data
// and size fit the blocks, as most do, its bytes read at once.
std::string inflate_whole(DataReader& reader, Decoded& decoded, libdeflate_decompressor* d, Bytes& out) {
  const uint32_t count = reader.next();
  size_t made = 0;
  switch (libdeflate_deflate_decompress(d, reader.block.data(), count, out.data(), decoded.limit + 1, &made)) {
    case LIBDEFLATE_SUCCESS:
      decoded.take(out.data(), made);
      return {};
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      decoded.size = decoded.limit + 1;
      return {};
    default:
      return "its Deflate data is damaged";
  }
}

struct LzmaInput {
  InflateSource source;
  DataReader* reader;
};

bool refill_lzma(InflateSource& source) {
  LzmaInput& in = reinterpret_cast<LzmaInput&>(source);
  source.next = in.reader->block.data();
  source.avail = in.reader->next();
  return source.avail > 0;
}

struct LzmaOutput {
  InflateSink sink;
  Decoded* decoded;
};

void take_lzma(InflateSink& sink, const uint8_t* bytes, uint32_t count) {
  reinterpret_cast<LzmaOutput&>(sink).decoded->take(bytes, count);
}

// As the stub decodes it: the stream stops at the entry's size, and one
// that ends before it or goes on past it is damaged.
std::string unlzma_entry(DataReader& reader, Decoded& decoded, bool end_marker) {
  LzmaInput in{{nullptr, 0, refill_lzma}, &reader};
  LzmaStream stream{};
  if (read_lzma_header(in.source, stream.properties) != UNLZMA_OK) return "its LZMA header is damaged";
  stream.size = decoded.limit;
  stream.end_marker = end_marker;
  stream.window_size = lzma_window_size(stream.properties, stream.size);
  const std::unique_ptr<uint8_t[]> window(new uint8_t[stream.window_size]);
  stream.window = window.get();
  const auto decoder = std::make_unique<LzmaDecoder>();
  LzmaOutput out{{take_lzma}, &decoded};
  switch (unlzma_stream(*decoder, stream, in.source, out.sink)) {
    case UNLZMA_OK:
      return {};
    case UNLZMA_PAST_SIZE:
      decoded.size = decoded.limit + 1;
      return {};
    case UNLZMA_CUT_SHORT:
    case UNLZMA_EARLY_END:
      return "its LZMA data ends early";
    default:
      return "its LZMA data is damaged";
  }
}

}  // namespace

void check_entry_data(const ZipArchive& archive) {
  Bytes block(READ_BLOCK), out(READ_BLOCK);
  InflateStream stream;
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> whole(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!whole) throw std::bad_alloc();
  for (const KeptEntry& e : archive.entries) {
    const auto refuse = [&](const std::string& why) {
      const ZipEntry opened = open(e);
      refuse_entry(origin_of(archive, opened), opened.name, why);
    };
    const std::string size = std::to_string(e.uncompressed_size) + " bytes";
    const bool encrypted = e.flags & FLAG_ENCRYPTED;
    if (e.method == METHOD_STORED) {
      const uint64_t header = encrypted ? ENCRYPTION_HEADER_SIZE : 0;
      if (e.compressed_size != e.uncompressed_size + header)
        refuse("stored in " + std::to_string(e.compressed_size) + " bytes" +
               (encrypted ? " with its encryption header" : "") + ", but its size is " + size);
    }
    // Some writers give an empty entry no data at all, whatever its method.
    if (encrypted || (e.compressed_size == 0 && e.uncompressed_size == 0 && e.crc == 0)) continue;
    DataReader reader{archive.input, block, e.data_offset, e.compressed_size};
    Decoded decoded;
    decoded.limit = e.uncompressed_size;
    std::string damage;
    if (e.method == METHOD_STORED) {
      while (const uint32_t count = reader.next()) decoded.take(reader.block.data(), count);
    } else if (e.method == METHOD_DEFLATED && e.compressed_size <= READ_BLOCK && e.uncompressed_size < READ_BLOCK) {
      damage = inflate_whole(reader, decoded, whole.get(), out);
    } else if (e.method == METHOD_DEFLATED) {
      damage = inflate_entry(reader, decoded, stream, out);
    } else {
      // As the header check leaves them: the stub decodes no folder's LZMA data.
      const std::string name = open(e).name;
      if (!name.empty() && separates_in_archive_names(name.back())) continue;
      damage = unlzma_entry(reader, decoded, e.flags & FLAG_LZMA_END_MARKER);
    }
    if (!damage.empty()) refuse(damage);
    if (decoded.past_size()) refuse("its data decodes to more than its size of " + size);
    if (decoded.size != e.uncompressed_size)
      refuse("its data decodes to " + std::to_string(decoded.size) + " bytes, but its size is " + size);
    if (decoded.crc != e.crc) refuse("its data does not match its CRC-32");
  }
}
