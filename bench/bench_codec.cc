// Decoding and CRC-32 throughput of our codecs beside zlib and libdeflate, all
// on the entries of one ZIP file (made by bench/make_corpus.sh), and of our
// LZMA decoder beside liblzma's on the same entries, compressed as mksfx
// --lzma does. Throughput is counted in uncompressed bytes, so the MB/s of
// every decoder compare directly.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_clmul.h"
#include "codec/inflate.h"
#include "codec/inflate_memory.h"
#include "codec/lzma_decode.h"
#include "format/little_endian.h"
#include "format/zip_records.h"

namespace {

// Writes one prefixed line to stderr and aborts, so a corpus or decoder mismatch stops the run
// before any benchmark reports numbers.
[[noreturn]] void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("bench_codec: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

// The three ZIP record signatures as 32-bit words, fixed at compile time, for comparing against
// read_u32 of the archive's bytes.
constexpr uint32_t LOCAL_HEADER_SIGNATURE = record_signature(LOCAL_HEADER);
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = record_signature(CENTRAL_HEADER);
constexpr uint32_t END_RECORD_SIGNATURE = record_signature(END_RECORD);

// One entry as its central header describes it. Only its data's position comes from the local
// header, whose name and extra lengths may differ from the central ones.
struct Entry {
  std::string name;
  uint16_t method;
  uint32_t crc;
  const uint8_t* data;  // the compressed bytes, inside Corpus::archive
  uint32_t compressed_size;
  uint32_t size;
  size_t plain_offset;  // where its uncompressed bytes start in Corpus::plain
};

// Filled once, by read_archive, walk_central_directory and verify_corpus in that order; the
// benchmarks only read it. Every Entry::data points into `archive`, so the archive must not be
// resized after the walk.
struct Corpus {
  std::vector<uint8_t> archive;
  std::vector<Entry> entries;
  std::vector<uint8_t> plain;   // every entry's uncompressed bytes, in order
  uint64_t deflated_bytes = 0;  // uncompressed bytes of the Deflate entries
  uint32_t largest = 0;         // uncompressed size of the largest entry
  // The count of method 8 entries; the walk fails when it is zero, so the Deflate benchmarks
  // always have work.
  size_t deflated_count = 0;
};

Corpus corpus;

// Reads the whole file into corpus.archive. A file of zero bytes is refused like a short read.
void read_archive(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) fail("cannot open %s", path);
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  corpus.archive.resize(static_cast<size_t>(size));
  if (size <= 0 || fread(corpus.archive.data(), 1, corpus.archive.size(), file) != corpus.archive.size())
    fail("cannot read %s", path);
  fclose(file);
}

// Methods 0 and 8 only, no ZIP64, no encryption: what `zip -6` makes of the
// corpus. Every offset and length is checked against the file's end.
void walk_central_directory() {
  const uint8_t* a = corpus.archive.data();
  const size_t end = corpus.archive.size();
  if (end < END_RECORD_SIZE) fail("archive too short");
  // The lowest start the end record can have if it is followed by a comment of the longest length
  // the field allows; when the file is shorter than that, the search goes down to offset 0.
  size_t lowest = end > END_RECORD_SIZE + MAX_FIELD_LENGTH ? end - END_RECORD_SIZE - MAX_FIELD_LENGTH : 0;
  size_t record = end - END_RECORD_SIZE;
  // Scans backward one byte at a time from the last place a whole end record fits. An archive
  // ending in a 10-byte comment finds the signature ten steps below end - END_RECORD_SIZE.
  while (read_u32(a + record) != END_RECORD_SIGNATURE) {
    // Tested before the decrement, so `record` never drops below `lowest` and never wraps.
    if (record == lowest) fail("no end of central directory record");
    --record;
  }
  // A 16-bit count, so at most 65535 entries are read; ZIP64 records are not looked for.
  uint32_t count = read_u16(a + record + END_ENTRIES);
  uint32_t directory_size = read_u32(a + record + END_DIRECTORY_SIZE);
  uint32_t directory_offset = read_u32(a + record + END_DIRECTORY_OFFSET);
  // Summed in 64 bits so that a large offset plus size cannot wrap; the directory must end at or
  // before the end record.
  if (static_cast<uint64_t>(directory_offset) + directory_size > record) fail("central directory out of bounds");

  size_t p = directory_offset;
  size_t plain_size = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each header must fit wholly before the end record. This also catches a previous entry's
    // extra field or comment running past the directory, since `p` was advanced over them
    // unchecked.
    if (p + CENTRAL_HEADER_SIZE > record || read_u32(a + p) != CENTRAL_HEADER_SIGNATURE)
      fail("bad central header %u", i);
    Entry e{};
    const uint8_t* c = a + p;
    uint16_t flags = read_u16(c + CENTRAL_FLAGS);
    e.method = read_u16(c + CENTRAL_METHOD);
    e.crc = read_u32(c + CENTRAL_CRC);
    e.compressed_size = read_u32(c + CENTRAL_COMPRESSED_SIZE);
    e.size = read_u32(c + CENTRAL_UNCOMPRESSED_SIZE);
    size_t name_length = read_u16(c + CENTRAL_NAME_LENGTH);
    size_t extra_length = read_u16(c + CENTRAL_EXTRA_LENGTH);
    size_t comment_length = read_u16(c + CENTRAL_COMMENT_LENGTH);
    size_t local = read_u32(c + CENTRAL_LOCAL_OFFSET);
    // Only the name is read from the variable part; the extra field and comment are skipped over
    // without being read.
    if (p + CENTRAL_HEADER_SIZE + name_length > record) fail("central header %u runs out", i);
    e.name.assign(reinterpret_cast<const char*>(a + p + CENTRAL_HEADER_SIZE), name_length);
    if (flags & FLAG_ENCRYPTED) fail("%s: encrypted entries are not supported", e.name.c_str());
    if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
      fail("%s: method %u is not supported", e.name.c_str(), e.method);
    // Stored entries are later copied verbatim into `plain`, so both sizes must agree.
    if (e.method == METHOD_STORED && e.compressed_size != e.size) fail("%s: stored sizes differ", e.name.c_str());

    if (local + LOCAL_HEADER_SIZE > end || read_u32(a + local) != LOCAL_HEADER_SIGNATURE)
      fail("%s: bad local header", e.name.c_str());
    // The data follows the local header's own name and extra field.
    size_t data =
        local + LOCAL_HEADER_SIZE + read_u16(a + local + LOCAL_NAME_LENGTH) + read_u16(a + local + LOCAL_EXTRA_LENGTH);
    if (data + e.compressed_size > end) fail("%s: data out of bounds", e.name.c_str());
    e.data = a + data;
    // Entries' uncompressed bytes lie back to back in directory order: sizes 100, 0 and 50 give
    // offsets 0, 100 and 100, and a plain size of 150.
    e.plain_offset = plain_size;
    plain_size += e.size;
    // Output buffers are sized from this, so one buffer holds any entry.
    if (e.size > corpus.largest) corpus.largest = e.size;
    if (e.method == METHOD_DEFLATED) {
      corpus.deflated_bytes += e.size;
      ++corpus.deflated_count;
    }
    corpus.entries.push_back(std::move(e));
    p += CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
  }
  // Only sized here; verify_corpus fills it.
  corpus.plain.resize(plain_size);
  if (corpus.deflated_count == 0) fail("the archive has no Deflate entries");
}

// Each decoder keeps its state across entries, as a long-running extractor
// would, and writes an entry to `out`, which holds exactly e.size bytes.
// decode() returns the decoded size, or SIZE_MAX on a decoding error.

}  // namespace

// The Windows stub's compact fast path and the exact path, on its 32 KiB
// window (bench/CMakeLists.txt): each takes the console build's Inflater,
// the larger, as a block to hold its own.
MemoryInflateOutcome inflate_to_memory_32(Inflater& inflater, const uint8_t* stream, uint32_t length, uint8_t* target,
                                          uint32_t capacity);
MemoryInflateOutcome inflate_to_memory_exact(Inflater& inflater, const uint8_t* stream, uint32_t length,
                                             uint8_t* target, uint32_t capacity);

namespace {

template <MemoryInflateOutcome (*inflate)(Inflater&, const uint8_t*, uint32_t, uint8_t*, uint32_t)>
class TovrinDecoderOf {
 public:
  // The output's capacity is exactly e.size; any result but INFLATE_OK becomes SIZE_MAX, and
  // callers then compare the produced count with e.size.
  size_t decode(const Entry& e, uint8_t* out) {
    MemoryInflateOutcome got = inflate(*inflater_, e.data, e.compressed_size, out, e.size);
    return got.result == INFLATE_OK ? got.produced : SIZE_MAX;
  }

 private:
  // On the heap and reused for every entry, so no allocation falls inside the timed loop.
  std::unique_ptr<Inflater> inflater_ = std::make_unique<Inflater>();
};
using TovrinDecoder = TovrinDecoderOf<inflate_to_memory>;
using TovrinDecoder32 = TovrinDecoderOf<inflate_to_memory_32>;
using TovrinDecoderExact = TovrinDecoderOf<inflate_to_memory_exact>;

// Our CRC-32 with its table, through one of its folds: the dispatched one
// unless told otherwise.
using CrcFold = uint32_t (*)(const Crc32Table&, uint32_t, const uint8_t*, size_t);

struct TovrinCrc {
  // The table is built once, at construction. `of` starts from CRC32_PRESET and complements the
  // fold's result, so it compares directly with zlib's crc32_z(0, ...) and the directory's CRC.
  explicit TovrinCrc(CrcFold how = crc32_fold) : fold(how) { crc32_build_table(*table); }
  uint32_t of(const uint8_t* data, size_t length) const { return ~fold(*table, CRC32_PRESET, data, length); }
  CrcFold fold;
  std::unique_ptr<Crc32Table> table = std::make_unique<Crc32Table>();
};

class ZlibDecoder {
 public:
  ZlibDecoder() {
    // Negative window bits select raw Deflate with a 32 KiB window and no zlib header or trailer,
    // as ZIP entries carry it.
    if (inflateInit2(&stream_, -15) != Z_OK) fail("inflateInit2 failed");
  }
  ~ZlibDecoder() { inflateEnd(&stream_); }
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  size_t decode(const Entry& e, uint8_t* out) {
    // Reset keeps the stream's allocations from entry to entry and zeroes total_out, so total_out
    // counts this entry alone.
    inflateReset(&stream_);
    stream_.next_in = const_cast<Bytef*>(e.data);
    stream_.avail_in = e.compressed_size;
    stream_.next_out = out;
    stream_.avail_out = e.size;
    // One call with exactly e.size bytes of room; anything but Z_STREAM_END, including running out
    // of room, is a failure.
    if (inflate(&stream_, Z_FINISH) != Z_STREAM_END) return SIZE_MAX;
    return stream_.total_out;
  }

 private:
  z_stream stream_{};
};

class LibdeflateDecoder {
 public:
  // Allocated once and reused across entries.
  LibdeflateDecoder() : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_) fail("libdeflate_alloc_decompressor failed");
  }
  ~LibdeflateDecoder() { libdeflate_free_decompressor(decompressor_); }
  LibdeflateDecoder(const LibdeflateDecoder&) = delete;
  LibdeflateDecoder& operator=(const LibdeflateDecoder&) = delete;

  size_t decode(const Entry& e, uint8_t* out) {
    size_t actual = 0;
    // With an actual-size pointer given, a stream that ends short of e.size still succeeds; the
    // short count is caught by the caller's comparison with e.size.
    if (libdeflate_deflate_decompress(decompressor_, e.data, e.compressed_size, out, e.size, &actual) !=
        LIBDEFLATE_SUCCESS)
      return SIZE_MAX;
    return actual;
  }

 private:
  libdeflate_decompressor* decompressor_;
};

// libdeflate's output, checked against the central directory's CRCs, is the
// reference; the other two decoders and our CRC must match it byte for byte.
void verify_corpus() {
  // The first pass fills corpus.plain: stored entries are copied, and Deflate entries are decoded
  // by libdeflate. zlib's CRC then checks each result.
  LibdeflateDecoder reference;
  for (const Entry& e : corpus.entries) {
    uint8_t* plain = corpus.plain.data() + e.plain_offset;
    if (e.method == METHOD_STORED) {
      memcpy(plain, e.data, e.size);
    } else if (reference.decode(e, plain) != e.size) {
      fail("%s: libdeflate could not decode the entry", e.name.c_str());
    }
    if (crc32_z(0, plain, e.size) != e.crc) fail("%s: CRC differs from the central directory", e.name.c_str());
  }

  TovrinDecoder ours;
  TovrinDecoder32 ours_32;
  TovrinDecoderExact ours_exact;
  TovrinCrc our_crc;
  TovrinCrc our_portable_crc(crc32_fold_portable);
  ZlibDecoder zlib;
  // Sized one byte past the largest entry, so it stays non-empty even when every entry is empty.
  std::vector<uint8_t> scratch(corpus.largest + 1);
  for (const Entry& e : corpus.entries) {
    const uint8_t* plain = corpus.plain.data() + e.plain_offset;
    if (our_crc.of(plain, e.size) != e.crc) fail("%s: our CRC-32 is wrong", e.name.c_str());
    if (our_portable_crc.of(plain, e.size) != e.crc) fail("%s: our portable CRC-32 is wrong", e.name.c_str());
    // Method 8 is Deflate; stored entries were checked only for their CRC.
    if (e.method != 8) continue;
    // Zeroed before each decoder runs, so a decoder that reports success without writing cannot
    // pass on the bytes the previous one left.
    memset(scratch.data(), 0, e.size);
    size_t n = ours.decode(e, scratch.data());
    if (n != e.size || memcmp(scratch.data(), plain, e.size) != 0)
      fail("%s: our decoder's output differs from libdeflate's (%zu bytes, want %u)", e.name.c_str(), n, e.size);
    memset(scratch.data(), 0, e.size);
    n = ours_32.decode(e, scratch.data());
    if (n != e.size || memcmp(scratch.data(), plain, e.size) != 0)
      fail("%s: our 32-bit decoder's output differs from libdeflate's", e.name.c_str());
    memset(scratch.data(), 0, e.size);
    n = ours_exact.decode(e, scratch.data());
    if (n != e.size || memcmp(scratch.data(), plain, e.size) != 0)
      fail("%s: our exact decoder's output differs from libdeflate's", e.name.c_str());
    memset(scratch.data(), 0, e.size);
    n = zlib.decode(e, scratch.data());
    if (n != e.size || memcmp(scratch.data(), plain, e.size) != 0)
      fail("%s: zlib's output differs from libdeflate's", e.name.c_str());
  }
}

template <class Decoder>
void inflate_corpus(benchmark::State& state) {
  Decoder decoder;
  // As in verify_corpus, one buffer with a byte to spare holds every entry in turn.
  std::vector<uint8_t> out(corpus.largest + 1);
  for (auto _ : state) {
    for (const Entry& e : corpus.entries) {
      if (e.method != 8) continue;
      // A failure while timed aborts rather than being skipped, so the reported rate always covers
      // every Deflate entry.
      if (decoder.decode(e, out.data()) != e.size) fail("%s: decoding failed while timed", e.name.c_str());
    }
    // Keeps the compiler from treating the buffer writes as dead.
    benchmark::ClobberMemory();
  }
  // Counted in uncompressed Deflate bytes only: 3 iterations over 10 MB of deflated content report
  // 30 MB, and stored entries add nothing.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.deflated_bytes));
}

// ---- LZMA: every entry of the corpus made into method 14 data as mksfx
// --lzma makes it (preset 6, no position bits, the dictionary no larger
// than the entry), once, when an LZMA benchmark first runs.

struct LzmaEntry {
  std::vector<uint8_t> data;  // header and stream
  const Entry* entry;
};

// Built on the first call only, as a function-local static, from every entry, stored ones
// included. It reads corpus.plain, so it must not run before verify_corpus.
const std::vector<LzmaEntry>& lzma_corpus() {
  static const std::vector<LzmaEntry> all = [] {
    std::vector<LzmaEntry> entries;
    for (const Entry& e : corpus.entries) {
      lzma_options_lzma options;
      if (lzma_lzma_preset(&options, 6)) fail("no LZMA preset 6");
      options.pb = 0;
      // The dictionary is clamped to the range from LZMA_DICTIONARY_MIN up to 8 MiB. A 1 MiB entry
      // gets a 1 MiB dictionary, and a 20 MiB entry gets 8 MiB.
      options.dict_size = e.size < LZMA_DICTIONARY_MIN ? LZMA_DICTIONARY_MIN : e.size;
      if (options.dict_size > (8u << 20)) options.dict_size = 8u << 20;
      lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
      // Room beyond the entry's size for data that does not shrink. The encoder fails rather than
      // writing past out_size, and the vector is cut to the encoded length below.
      LzmaEntry made{std::vector<uint8_t>(LZMA_ZIP_HEADER_SIZE + e.size + e.size / 2 + 1024), &e};
      // Byte 2 gives the properties' length, and the encoded properties go at byte 4; the header's
      // other bytes keep the vector's zeros.
      made.data[2] = LZMA_PROPERTIES_SIZE;
      if (lzma_properties_encode(&filters[0], made.data.data() + 4) != LZMA_OK) fail("LZMA properties");
      // The encoder writes from this position on, so the stream follows the header directly.
      size_t length = LZMA_ZIP_HEADER_SIZE;
      if (lzma_raw_buffer_encode(filters, nullptr, corpus.plain.data() + e.plain_offset, e.size, made.data.data(),
                                 &length, made.data.size()) != LZMA_OK)
        fail("%s: liblzma could not encode", e.name.c_str());
      made.data.resize(length);
      entries.push_back(std::move(made));
    }
    return entries;
  }();
  return all;
}

// The refill callback: the whole stream is already in the source's buffer, so there is never more.
bool no_more_input(InflateSource&) { return false; }

// Extends InflateSink with the destination; take_into casts back to reach these fields.
struct BlockSink : InflateSink {
  uint8_t* out;
  size_t room;
  size_t produced;
};

void take_into(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  BlockSink& sink = static_cast<BlockSink&>(base);
  // `produced` never exceeds `room`, so the subtraction cannot wrap; output beyond the entry's
  // size aborts instead of overrunning `out`.
  if (count > sink.room - sink.produced) fail("LZMA output past the entry's size");
  memcpy(sink.out + sink.produced, bytes, count);
  sink.produced += count;
}

// As the console stub decodes an entry: the decoder and a window sized for
// the entry in one block, allocated for it.
class TovrinLzmaDecoder {
 public:
  // The decoder and its window share one zeroed block, allocated and freed for every entry, so
  // that allocation is part of the timed cost.
  size_t decode(const LzmaEntry& z, uint8_t* out) {
    InflateSource source{z.data.data(), static_cast<uint32_t>(z.data.size()), no_more_input};
    LzmaStream stream;
    if (read_lzma_header(source, stream.properties) != UNLZMA_OK) return SIZE_MAX;
    stream.size = z.entry->size;
    stream.end_marker = true;
    // The window is sized from the header's properties and the entry's size.
    stream.window_size = lzma_window_size(stream.properties, stream.size);
    void* block = calloc(1, sizeof(LzmaDecoder) + stream.window_size);
    if (!block) fail("no memory for the LZMA window");
    // The window starts right after the decoder's storage within the block.
    stream.window = static_cast<uint8_t*>(block) + sizeof(LzmaDecoder);
    BlockSink sink;
    sink.take = take_into;
    sink.out = out;
    sink.room = z.entry->size;
    sink.produced = 0;
    // The block's start is used as the decoder's state; the sink collects every byte written.
    const UnlzmaResult result = unlzma_stream(*static_cast<LzmaDecoder*>(block), stream, source, sink);
    free(block);
    return result == UNLZMA_OK ? sink.produced : SIZE_MAX;
  }
};

// liblzma's raw decoder, told the entry's size, its allocations kept from
// entry to entry where they fit.
class LiblzmaDecoder {
 public:
  ~LiblzmaDecoder() { lzma_end(&stream_); }
  size_t decode(const LzmaEntry& z, uint8_t* out) {
    // The extended LZMA1 filter takes a known uncompressed size and can also accept an end marker.
    // Decoding the properties allocates the options that are set below.
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, z.data.data() + 4, LZMA_PROPERTIES_SIZE) != LZMA_OK)
      return SIZE_MAX;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = z.entry->size;
    options->ext_size_high = 0;
    const lzma_ret init = lzma_raw_decoder(&stream_, filters);
    // Freed on both paths, before init's result is looked at.
    free(options);
    if (init != LZMA_OK) return SIZE_MAX;
    // The stream starts after the ZIP LZMA header that lzma_corpus wrote.
    stream_.next_in = z.data.data() + LZMA_ZIP_HEADER_SIZE;
    stream_.avail_in = z.data.size() - LZMA_ZIP_HEADER_SIZE;
    stream_.next_out = out;
    stream_.avail_out = z.entry->size;
    if (lzma_code(&stream_, LZMA_FINISH) != LZMA_STREAM_END) return SIZE_MAX;
    // The bytes written, taken from the room left.
    return z.entry->size - stream_.avail_out;
  }

 private:
  // Reused across entries, so each lzma_raw_decoder call can keep earlier allocations where they
  // fit.
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

template <class Decoder>
void lzma_decode_corpus(benchmark::State& state) {
  // Called before the timed loop, so building the LZMA corpus is never timed.
  const std::vector<LzmaEntry>& entries = lzma_corpus();
  Decoder decoder;
  std::vector<uint8_t> out(corpus.largest + 1);
  // An untimed pass checks every entry byte for byte against `plain`, since verify_corpus covers
  // only Deflate.
  for (const LzmaEntry& z : entries) {
    if (decoder.decode(z, out.data()) != z.entry->size ||
        memcmp(out.data(), corpus.plain.data() + z.entry->plain_offset, z.entry->size) != 0)
      fail("%s: LZMA decoded to other bytes", z.entry->name.c_str());
  }
  for (auto _ : state) {
    for (const LzmaEntry& z : entries)
      if (decoder.decode(z, out.data()) != z.entry->size)
        fail("%s: decoding failed while timed", z.entry->name.c_str());
    benchmark::ClobberMemory();
  }
  // Every entry is LZMA here, so all uncompressed bytes count, stored entries' too.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.plain.size()));
}

// Each entry's CRC is taken separately, as an extractor would take them; DoNotOptimize keeps every
// value live.
void crc32_ours(benchmark::State& state, CrcFold how) {
  TovrinCrc crc(how);
  for (auto _ : state) {
    for (const Entry& e : corpus.entries) {
      uint32_t value = crc.of(corpus.plain.data() + e.plain_offset, e.size);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.plain.size()));
}

void crc32_zlib(benchmark::State& state) {
  for (auto _ : state) {
    for (const Entry& e : corpus.entries) {
      uLong crc = crc32_z(0, corpus.plain.data() + e.plain_offset, e.size);
      benchmark::DoNotOptimize(crc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.plain.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // --corpus=FILE is ours; everything else goes to the benchmark library.
  const char* path = nullptr;
  // Copies each argument that is not --corpus= down in place, keeping argv[0]. For "prog
  // --corpus=a.zip --benchmark_filter=x", argc becomes 2 and argv[1] is the filter. A repeated
  // --corpus= takes the last one.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--corpus=", 9) == 0)
      path = argv[i] + 9;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  // Any argument left that the library does not know ends the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!path) {
    fprintf(stderr, "usage: %s --corpus=FILE.zip [benchmark flags]\n", argv[0]);
    return 1;
  }

  // Order matters: the walk needs the archive, verification fills `plain`, and every benchmark and
  // lzma_corpus read `plain`.
  read_archive(path);
  walk_central_directory();
  verify_corpus();
  // Recorded with the results, so runs on different corpora can be told apart.
  benchmark::AddCustomContext("corpus", path);
  benchmark::AddCustomContext("corpus_entries", std::to_string(corpus.entries.size()));
  benchmark::AddCustomContext("corpus_deflate_entries", std::to_string(corpus.deflated_count));
  benchmark::AddCustomContext("corpus_compressed_bytes", std::to_string(corpus.archive.size()));
  benchmark::AddCustomContext("corpus_deflate_uncompressed_bytes", std::to_string(corpus.deflated_bytes));
  benchmark::AddCustomContext("corpus_uncompressed_bytes", std::to_string(corpus.plain.size()));

  // Every benchmark reports in milliseconds; the MB/s come from SetBytesProcessed.
  benchmark::RegisterBenchmark("inflate/tovrin", inflate_corpus<TovrinDecoder>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("inflate/tovrin32", inflate_corpus<TovrinDecoder32>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("inflate/tovrin_exact", inflate_corpus<TovrinDecoderExact>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("inflate/zlib", inflate_corpus<ZlibDecoder>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("inflate/libdeflate", inflate_corpus<LibdeflateDecoder>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lzma/tovrin", lzma_decode_corpus<TovrinLzmaDecoder>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lzma/liblzma", lzma_decode_corpus<LiblzmaDecoder>)->Unit(benchmark::kMillisecond);
  // The extra argument is passed to crc32_ours as its fold.
  benchmark::RegisterBenchmark("crc32/tovrin", crc32_ours, crc32_fold)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/tovrin_portable", crc32_ours, crc32_fold_portable)->Unit(benchmark::kMillisecond);
#if TOVRIN_CRC32_CLMUL
  // The 128-bit carry-less path, which the dispatch passes over where the wide one runs.
  if (crc32_clmul_usable())
    benchmark::RegisterBenchmark("crc32/tovrin_pclmul", crc32_ours, crc32_fold_clmul)->Unit(benchmark::kMillisecond);
#endif
  // zlib's CRC-32 over the same bytes as the crc32/tovrin runs.
  benchmark::RegisterBenchmark("crc32/zlib", crc32_zlib)->Unit(benchmark::kMillisecond);
  // Runs the benchmarks selected by the flags kept earlier.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
