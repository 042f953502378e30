#include "entry_data.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "format/zip_records.h"

namespace {

// libdeflate's strongest level: about 3 % smaller than zlib's 9 on source
// code, at a fifth of its speed.
constexpr int WHOLE_LEVEL = 12;
// libdeflate takes a file whole, and so holds it twice; a larger one goes
// through zlib's stream, whose memory stays flat.
constexpr uint64_t WHOLE_FILE_LIMIT = 64 << 20;
constexpr size_t STREAM_BLOCK = 1 << 20;

[[noreturn]] void cannot_read(const std::string& path, int error) {
  fail_on_source(path, std::string("cannot read: ") + strerror(error));
}

[[noreturn]] void changed(const std::string& path) { fail_on_source(path, "changed size while being read"); }

void check_room(const SourceEntry& source, uint64_t size, uint64_t room) {
  if (size > room) fail_on_source(source.path, "the archive would pass 4 GiB here, which needs ZIP64");
}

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

EntryData link_data(const SourceEntry& source, ScratchFile& scratch, uint64_t room) {
  char target[PATH_MAX];
  const ssize_t length = readlink(source.path.c_str(), target, sizeof target);
  if (length < 0) cannot_read(source.path, errno);
  if (static_cast<size_t>(length) == sizeof target) fail_on_source(source.path, "the link's target is too long");
  check_room(source, static_cast<uint64_t>(length), room);
  append_scratch(scratch, target, static_cast<size_t>(length));
  const uint32_t crc = libdeflate_crc32(0, target, static_cast<size_t>(length));
  return {METHOD_STORED, crc, static_cast<uint64_t>(length), static_cast<uint64_t>(length)};
}

EntryData whole_file_data(Compressor& c, const SourceEntry& source, int fd, ScratchFile& scratch, uint64_t room) {
  const size_t size = source.size;
  // One byte more than expected tells a file that has grown.
  c.in.resize(size + 1);
  if (read_up_to(fd, c.in.data(), size + 1, source.path) != size) changed(source.path);
  EntryData data{METHOD_STORED, libdeflate_crc32(0, c.in.data(), size), size, size};
  // Room for one byte less than the file: Deflate only where it is smaller.
  c.out.resize(std::max<size_t>(size, 1));
  const size_t deflated =
      size > 1 ? libdeflate_deflate_compress(c.whole, c.in.data(), size, c.out.data(), size - 1) : 0;
  if (deflated > 0) {
    data.method = METHOD_DEFLATED;
    data.compressed_size = deflated;
  }
  check_room(source, data.compressed_size, room);
  append_scratch(scratch, deflated > 0 ? c.out.data() : c.in.data(), data.compressed_size);
  return data;
}

struct DeflateStream {
  z_stream z{};
  DeflateStream() {
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() { deflateEnd(&z); }
};

// Stored, read from the start of the file.
EntryData stored_stream(Compressor& c, const SourceEntry& source, int fd, ScratchFile& scratch, uint64_t room) {
  check_room(source, source.size, room);
  if (lseek(fd, 0, SEEK_SET) != 0) cannot_read(source.path, errno);
  EntryData data{METHOD_STORED, 0, 0, 0};
  c.in.resize(STREAM_BLOCK);
  while (const size_t got = read_up_to(fd, c.in.data(), STREAM_BLOCK, source.path)) {
    data.size += got;
    if (data.size > source.size) changed(source.path);
    data.crc = libdeflate_crc32(data.crc, c.in.data(), got);
    append_scratch(scratch, c.in.data(), got);
  }
  if (data.size != source.size) changed(source.path);
  data.compressed_size = data.size;
  return data;
}

// Deflated through zlib's stream as it is read. Where that turns out no
// smaller, the file is read a second time to be stored.
EntryData streamed_file_data(Compressor& c, const SourceEntry& source, int fd, ScratchFile& scratch, uint64_t room) {
  const uint64_t start = scratch.size;
  EntryData data{METHOD_DEFLATED, 0, 0, 0};
  DeflateStream stream;
  c.in.resize(STREAM_BLOCK);
  c.out.resize(STREAM_BLOCK);
  int flush = Z_NO_FLUSH;
  do {
    const size_t got = read_up_to(fd, c.in.data(), STREAM_BLOCK, source.path);
    data.size += got;
    if (data.size > source.size) changed(source.path);
    data.crc = libdeflate_crc32(data.crc, c.in.data(), got);
    if (got < STREAM_BLOCK) flush = Z_FINISH;
    stream.z.next_in = c.in.data();
    stream.z.avail_in = static_cast<uInt>(got);
    do {
      stream.z.next_out = c.out.data();
      stream.z.avail_out = static_cast<uInt>(STREAM_BLOCK);
      deflate(&stream.z, flush);
      const size_t made = STREAM_BLOCK - stream.z.avail_out;
      data.compressed_size += made;
      if (data.compressed_size >= source.size) {
        cut_scratch(scratch, start);
        return stored_stream(c, source, fd, scratch, room);
      }
      check_room(source, data.compressed_size, room);
      append_scratch(scratch, c.out.data(), made);
    } while (stream.z.avail_out == 0);
  } while (flush != Z_FINISH);
  if (data.size != source.size) changed(source.path);
  return data;
}

}  // namespace

Compressor::Compressor() : whole(libdeflate_alloc_compressor(WHOLE_LEVEL)) {
  if (!whole) throw std::bad_alloc();
}

Compressor::~Compressor() { libdeflate_free_compressor(whole); }

EntryData append_entry_data(Compressor& compressor, const SourceEntry& source, ScratchFile& scratch, uint64_t room) {
  if (S_ISDIR(source.mode)) return {};
  if (S_ISLNK(source.mode)) return link_data(source, scratch, room);
  // Never through a link that has taken a file's place since the walk, and
  // never stuck on a FIFO that has.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (source.operand ? 0 : O_NOFOLLOW);
  const FileDescriptor fd(open(source.path.c_str(), flags));
  if (fd.value < 0) cannot_read(source.path, errno);
  struct stat st;
  if (fstat(fd.value, &st) != 0) cannot_read(source.path, errno);
  if (!S_ISREG(st.st_mode)) fail_on_source(source.path, "is no longer a file");
  if (source.size <= WHOLE_FILE_LIMIT) return whole_file_data(compressor, source, fd.value, scratch, room);
  return streamed_file_data(compressor, source, fd.value, scratch, room);
}
