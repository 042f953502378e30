/*
 * Reads the input archive as one run of bytes spread over one or more files. add_input_file takes
 * an open descriptor, checks that it is a regular file, and gives it the next range of the run.
 * read_input maps a run offset onto the files that cover it and reads them with pread, crossing
 * file boundaries. FileDescriptor owns its descriptor and closes it when destroyed.
 */
#include "archive/archive_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

// The source is left at -1 so only one holder ever closes the descriptor.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : value(std::exchange(other.value, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (value >= 0) close(value);
    value = std::exchange(other.value, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (value >= 0) close(value);
}

uint64_t add_input_file(ArchiveInput& input, const std::string& path) {
  return add_input_file(input, path, FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
}

// A failed open arrives as -1 and throws here. Files of 100 and 50 bytes get starts 0 and 100, and
// a run size of 150.
uint64_t add_input_file(ArchiveInput& input, const std::string& path, FileDescriptor fd) {
  InputFile file;
  file.path = path;
  file.fd = std::move(fd);
  struct stat st;
  if (file.fd.value < 0 || fstat(file.fd.value, &st) != 0 || !S_ISREG(st.st_mode))
    throw std::runtime_error(path + ": cannot be read");
  file.start = input.size;
  file.size = static_cast<uint64_t>(st.st_size);
  input.size += file.size;
  input.files.push_back(std::move(file));
  return input.files.back().start;
}

// Files wholly before `at` are skipped. Reading 30 bytes at 90 over the files above takes 10 from
// the first and 20 from offset 0 of the second. EINTR is retried; a zero read means the file is
// shorter than fstat said.
void read_input(const ArchiveInput& input, uint64_t at, void* buffer, uint64_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (const InputFile& file : input.files) {
    if (count == 0) break;
    if (at >= file.start + file.size) continue;
    while (count > 0 && at < file.start + file.size) {
      const uint64_t chunk = std::min(count, file.start + file.size - at);
      const ssize_t got = pread(file.fd.value, out, chunk, static_cast<off_t>(at - file.start));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::runtime_error(file.path + ": cannot be read: " + strerror(errno));
      if (got == 0) throw std::runtime_error(file.path + ": ends too early");
      out += got;
      at += static_cast<uint64_t>(got);
      count -= static_cast<uint64_t>(got);
    }
  }
  if (count > 0) throw std::runtime_error("the archive ends too early");
}

Bytes read_input(const ArchiveInput& input, uint64_t at, uint64_t count) {
  Bytes bytes(count);
  read_input(input, at, bytes.data(), count);
  return bytes;
}
