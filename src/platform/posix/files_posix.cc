// Files on Linux. The walker reads an archive in many small pieces (a
// signature, a header, a name, an extra field), so reads of the file read
// last go through a read-ahead block: one system call per block instead of
// several per entry. Seeks within the block move in it. The console's
// workers read their entries' data at positions of their own, past the
// block and without moving the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

// A self-extractor may be past 4 GiB, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets of 64 bits (_FILE_OFFSET_BITS=64 with glibc)");

namespace {

constexpr uint32_t READ_AHEAD_SIZE = 65536;
constexpr uint32_t OUTPUT_BLOCK_SIZE = 65536;

// The furthest a position may lie: one past it is no off_t, nor, in the
// Windows stub's profile, a FilePosition.
constexpr FilePosition POSITION_MAX = static_cast<FilePosition>(sizeof(FilePosition) == 8 ? INT64_MAX : UINT32_MAX);

struct ReadAhead {
  int descriptor = -1;  // whose bytes the block holds
  uint32_t at = 0, count = 0;
  // The file position of `positioned`, as its reads and seeks here left it,
  // so that asking for it takes no system call: the walker asks at every
  // entry.
  int positioned = -1;
  off_t position = 0;
  uint8_t block[READ_AHEAD_SIZE];
};
ReadAhead ahead;

// Notes where a read, or a seek that returned `position` (-1 for a
// failure), left the descriptor.
void note_position(int descriptor, off_t position) {
  ahead.positioned = position < 0 ? -1 : descriptor;
  ahead.position = position;
}

void note_read(int descriptor, int32_t count) {
  if (ahead.positioned != descriptor) return;
  if (count == FILE_ERROR)
    ahead.positioned = -1;
  else
    ahead.position += count;
}

// What the block holds of `descriptor` and has not been given out yet.
uint32_t held_for(int descriptor) { return ahead.descriptor == descriptor ? ahead.count - ahead.at : 0; }

void drop_block(int descriptor) {
  if (ahead.descriptor == descriptor) ahead.at = ahead.count = 0;
}

// Reads until `count` bytes or the end of the file.
int32_t read_fully(int descriptor, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = read(descriptor, buffer + done, count - done);
    if (n < 0) return FILE_ERROR;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

}  // namespace

// A file opened with the descriptor of one closed before (the next disk of
// a spanned set) never reads that one's bytes. Only the main thread opens
// files to read; workers close the files they wrote, and so file_close
// leaves the block alone.
FileHandle file_open_read(const char* path) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  drop_block(descriptor);
  note_position(descriptor, 0);
  return handle_of(descriptor);
}

int32_t file_read(FileHandle file, void* buffer, uint32_t count) {
  const int descriptor = descriptor_of(file);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = held_for(descriptor) < count ? held_for(descriptor) : count;
  memcpy(out, ahead.block + ahead.at, done);
  ahead.at += done;
  if (done == count) return static_cast<int32_t>(done);
  // A request as large as the block skips it; a small one refills it.
  if (count - done >= READ_AHEAD_SIZE) {
    // The block no longer ends where the file is: a skip back must not use it.
    drop_block(descriptor);
    const int32_t n = read_fully(descriptor, out + done, count - done);
    note_read(descriptor, n);
    return n == FILE_ERROR ? FILE_ERROR : static_cast<int32_t>(done + static_cast<uint32_t>(n));
  }
  const int32_t n = read_fully(descriptor, ahead.block, READ_AHEAD_SIZE);
  note_read(descriptor, n);
  ahead.descriptor = descriptor;
  ahead.at = ahead.count = 0;
  if (n == FILE_ERROR) return FILE_ERROR;
  ahead.count = static_cast<uint32_t>(n);
  const uint32_t more = count - done < ahead.count ? count - done : ahead.count;
  memcpy(out + done, ahead.block, more);
  ahead.at = more;
  return static_cast<int32_t>(done + more);
}

// A position no file reaches reads nothing: the end of the file.
int32_t file_read_at(FileHandle file, void* buffer, uint32_t count, FilePosition position) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (position > POSITION_MAX - count) return 0;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pread(descriptor_of(file), out + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) return FILE_ERROR;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// The block holds what lies ahead of the file's own position.
FilePosition file_position(FileHandle file) {
  const int descriptor = descriptor_of(file);
  const off_t position = ahead.positioned == descriptor ? ahead.position : lseek(descriptor, 0, SEEK_CUR);
  return static_cast<FilePosition>(position - held_for(descriptor));
}

int32_t file_write(FileHandle file, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(descriptor_of(file), static_cast<const char*>(buffer) + done, count - done);
    if (n <= 0) return done == 0 ? FILE_ERROR : static_cast<int32_t>(done);
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

bool file_seek_to(FileHandle file, FilePosition position) {
  const int descriptor = descriptor_of(file);
  drop_block(descriptor);
  if (position > POSITION_MAX) return false;
  const off_t reached = lseek(descriptor, static_cast<off_t>(position), SEEK_SET);
  note_position(descriptor, reached);
  return reached == static_cast<off_t>(position);
}

// A count that no off_t holds leaves the file at its end, where the next
// read finds nothing: taken as a signed offset it would move back.
bool file_skip(FileHandle file, FilePosition count) {
  const int descriptor = descriptor_of(file);
  const uint32_t held = held_for(descriptor);
  if (count <= held) {
    ahead.at += static_cast<uint32_t>(count);
    return true;
  }
  drop_block(descriptor);
  const off_t from = ahead.positioned == descriptor ? ahead.position : lseek(descriptor, 0, SEEK_CUR);
  if (from < 0) return false;
  if (count - held > POSITION_MAX - static_cast<FilePosition>(from)) {
    note_position(descriptor, lseek(descriptor, 0, SEEK_END));
    return false;
  }
  const off_t reached = lseek(descriptor, from + static_cast<off_t>(count - held), SEEK_SET);
  note_position(descriptor, reached);
  return reached >= 0;
}

bool file_skip_back(FileHandle file, uint32_t count) {
  const int descriptor = descriptor_of(file);
  if (ahead.descriptor == descriptor && count <= ahead.at) {
    ahead.at -= count;
    return true;
  }
  // The file's own position is behind what the block still holds.
  const uint32_t held = held_for(descriptor);
  drop_block(descriptor);
  const off_t reached = lseek(descriptor, -static_cast<off_t>(count) - static_cast<off_t>(held), SEEK_CUR);
  note_position(descriptor, reached);
  return reached >= 0;
}

uint32_t output_block_size() { return OUTPUT_BLOCK_SIZE; }

bool file_close(FileHandle file) { return file == NO_FILE || close(descriptor_of(file)) == 0; }
