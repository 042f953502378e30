#include "packing/entry_data.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "archive/zip_crc.h"
#include "files/file_changes.h"
#include "format/zip_records.h"

namespace {

constexpr size_t STREAM_BLOCK = 1 << 20;

[[noreturn]] void cannot_read(const std::string& path, int error) {
  fail_on_source(path, std::string("cannot read: ") + strerror(error));
}

[[noreturn]] void changed(const std::string& path) { fail_on_source(path, "changed size while being read"); }

// Reads up to `count` bytes, fewer only at the end of the file.
size_t read_up_to(int fd, uint8_t* buffer, size_t count, const std::string& path) {
  size_t got = 0;
  while (got < count) {
    const ssize_t done = read(fd, buffer + got, count - got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) cannot_read(path, errno);
    if (done == 0) break;
    got += static_cast<size_t>(done);
  }
  return got;
}

// A file being read, and what it was when opened.
struct OpenFile {
  FileDescriptor fd;
  struct stat opened;
};

// Never through a link that has taken a file's place since the walk, and
// never stuck on a FIFO that has.
OpenFile open_file(const SourceEntry& source) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (source.operand ? 0 : O_NOFOLLOW);
  OpenFile file{FileDescriptor(open(source.path.c_str(), flags)), {}};
  if (file.fd.value < 0) cannot_read(source.path, errno);
  if (fstat(file.fd.value, &file.opened) != 0) cannot_read(source.path, errno);
  if (!S_ISREG(file.opened.st_mode)) fail_on_source(source.path, "is no longer a file");
  return file;
}

// Once it is read: a file rewritten in place, at its size, would otherwise
// be stored half old and half new.
void check_unchanged(const SourceEntry& source, const OpenFile& file) {
  if (changed_since(file.fd.value, file.opened)) fail_on_source(source.path, "changed while being read");
}

MadeData link_data(const SourceEntry& source) {
  char target[PATH_MAX];
  const ssize_t length = readlink(source.path.c_str(), target, sizeof target);
  if (length < 0) cannot_read(source.path, errno);
  if (static_cast<size_t>(length) == sizeof target) fail_on_source(source.path, "the link's target is too long");
  const uint64_t size = static_cast<uint64_t>(length);
  return {{METHOD_STORED, zip_crc32(0, target, size), size, size}, Bytes(target, target + length)};
}

MadeData whole_file_data(Compressor& c, const SourceEntry& source) {
  const OpenFile file = open_file(source);
  const size_t size = source.size;
  // One byte more than expected tells a file that has grown.
  Bytes in(size + 1);
  if (read_up_to(file.fd.value, in.data(), size + 1, source.path) != size) changed(source.path);
  check_unchanged(source, file);
  in.pop_back();
  MadeData made{{METHOD_STORED, zip_crc32(0, in.data(), size), size, size}, {}};
  // Room for one byte less than the file: compressed only where it is smaller.
  if (c.compression.lzma && c.compression.level != STORE_LEVEL) {
    Bytes out = lzma_compress(in.data(), size, c.compression.lzma_preset, size);
    if (!out.empty()) {
      made.data.method = METHOD_LZMA;
      made.data.compressed_size = out.size();
      made.bytes = std::move(out);
      return made;
    }
  } else if (c.whole && size > 1) {
    Bytes out(size - 1);
    const size_t deflated = libdeflate_deflate_compress(c.whole, in.data(), size, out.data(), out.size());
    if (deflated > 0) {
      out.resize(deflated);
      made.data.method = METHOD_DEFLATED;
      made.data.compressed_size = deflated;
      made.bytes = std::move(out);
      return made;
    }
  }
  made.bytes = std::move(in);
  return made;
}

struct DeflateStream {
  z_stream z{};
  explicit DeflateStream(int level) {
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() { deflateEnd(&z); }
};

// Reads the next block of the file into `in`, counting it and its CRC in
// `data`; a file that grows while it is read is refused.
size_t read_counted(const SourceEntry& source, int fd, Bytes& in, EntryData& data) {
  const size_t got = read_up_to(fd, in.data(), STREAM_BLOCK, source.path);
  data.size += got;
  if (data.size > source.size) changed(source.path);
  data.crc = zip_crc32(data.crc, in.data(), got);
  return got;
}

// Keeps what a compressor made; false once the entry is no smaller than the
// file, which is then stored instead.
bool keep_compressed(const SourceEntry& source, EntryData& data, ScratchFile& scratch, const uint8_t* bytes,
                     size_t made, const Room& room) {
  data.compressed_size += made;
  if (data.compressed_size >= source.size) return false;
  check_room(source, data.compressed_size, room);
  append_scratch(scratch, bytes, made);
  return true;
}

// Stored, read from the start of the file.
EntryData stored_stream(const SourceEntry& source, int fd, ScratchFile& scratch, const Room& room) {
  check_room(source, source.size, room);
  if (lseek(fd, 0, SEEK_SET) != 0) cannot_read(source.path, errno);
  EntryData data{METHOD_STORED, 0, 0, 0};
  Bytes in(STREAM_BLOCK);
  while (const size_t got = read_counted(source, fd, in, data)) append_scratch(scratch, in.data(), got);
  if (data.size != source.size) changed(source.path);
  data.compressed_size = data.size;
  return data;
}

// Deflated through zlib's stream as it is read. Where that turns out no
// smaller, the file is read a second time to be stored.
EntryData deflated_stream(const SourceEntry& source, int level, int fd, ScratchFile& scratch, const Room& room) {
  const uint64_t start = scratch.size;
  EntryData data{METHOD_DEFLATED, 0, 0, 0};
  DeflateStream stream(std::min(level, Z_BEST_COMPRESSION));
  Bytes in(STREAM_BLOCK), out(STREAM_BLOCK);
  int flush = Z_NO_FLUSH;
  do {
    const size_t got = read_counted(source, fd, in, data);
    if (got < STREAM_BLOCK) flush = Z_FINISH;
    stream.z.next_in = in.data();
    stream.z.avail_in = static_cast<uInt>(got);
    do {
      stream.z.next_out = out.data();
      stream.z.avail_out = static_cast<uInt>(STREAM_BLOCK);
      deflate(&stream.z, flush);
      if (!keep_compressed(source, data, scratch, out.data(), STREAM_BLOCK - stream.z.avail_out, room)) {
        cut_scratch(scratch, start);
        return stored_stream(source, fd, scratch, room);
      }
    } while (stream.z.avail_out == 0);
  } while (flush != Z_FINISH);
  if (data.size != source.size) changed(source.path);
  return data;
}

// LZMA in a stream as it is read, and stored where that turns out no smaller.
EntryData lzma_stream_data(const SourceEntry& source, uint32_t preset, int fd, ScratchFile& scratch, const Room& room) {
  const uint64_t start = scratch.size;
  EntryData data{METHOD_LZMA, 0, 0, 0};
  LzmaEncoder encoder(preset, source.size);
  data.compressed_size = encoder.header.size();
  append_scratch(scratch, encoder.header.data(), encoder.header.size());
  Bytes in(STREAM_BLOCK), out(STREAM_BLOCK);
  lzma_action action = LZMA_RUN;
  lzma_stream& z = encoder.stream;
  do {
    const size_t got = read_counted(source, fd, in, data);
    if (got < STREAM_BLOCK) action = LZMA_FINISH;
    z.next_in = in.data();
    z.avail_in = got;
    lzma_ret result;
    do {
      z.next_out = out.data();
      z.avail_out = STREAM_BLOCK;
      result = lzma_code(&z, action);
      if (result != LZMA_OK && result != LZMA_STREAM_END) throw std::runtime_error("liblzma failed to compress");
      if (!keep_compressed(source, data, scratch, out.data(), STREAM_BLOCK - z.avail_out, room)) {
        cut_scratch(scratch, start);
        return stored_stream(source, fd, scratch, room);
      }
    } while (z.avail_in > 0 || (action == LZMA_FINISH && result != LZMA_STREAM_END));
  } while (action != LZMA_FINISH);
  if (data.size != source.size) changed(source.path);
  return data;
}

}  // namespace

Compressor::Compressor(const Compression& c) : compression(c) {
  if (c.level == STORE_LEVEL || c.lzma) return;
  whole = libdeflate_alloc_compressor(c.level);
  if (!whole) throw std::bad_alloc();
}

Compressor::~Compressor() {
  if (whole) libdeflate_free_compressor(whole);
}

uint64_t whole_file_limit() {
  static const uint64_t limit = [] {
    const char* text = getenv("TOVRIN_MKSFX_WHOLE_FILE_LIMIT");
    if (!text || !*text) return WHOLE_FILE_LIMIT;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end || errno == ERANGE || value > WHOLE_FILE_LIMIT)
      throw std::runtime_error(std::string("TOVRIN_MKSFX_WHOLE_FILE_LIMIT is not a number of bytes up to ") +
                               std::to_string(WHOLE_FILE_LIMIT) + ": " + text);
    return static_cast<uint64_t>(value);
  }();
  return limit;
}

bool made_whole(const SourceEntry& source) { return !S_ISREG(source.mode) || source.size <= whole_file_limit(); }

uint64_t bytes_held(const SourceEntry& source) { return S_ISDIR(source.mode) ? 0 : source.size; }

MadeData make_entry_data(Compressor& compressor, const SourceEntry& source) {
  if (S_ISDIR(source.mode)) return {};
  if (S_ISLNK(source.mode)) return link_data(source);
  return whole_file_data(compressor, source);
}

EntryData stream_entry_data(const SourceEntry& source, const Compression& compression, ScratchFile& scratch,
                            const Room& room) {
  const OpenFile file = open_file(source);
  const int fd = file.fd.value;
  const EntryData data = compression.level == STORE_LEVEL ? stored_stream(source, fd, scratch, room)
                         : compression.lzma ? lzma_stream_data(source, compression.lzma_preset, fd, scratch, room)
                                            : deflated_stream(source, compression.level, fd, scratch, room);
  check_unchanged(source, file);
  return data;
}

void check_room(const SourceEntry& source, uint64_t size, const Room& room) {
  if (size > room.bytes) fail_on_source(source.path, "the archive would pass 4 GiB here, which needs ZIP64" + room.why);
}
