// The input archive read in place: a plain archive's file, or a split
// archive's segment files one after another as one run of bytes. Only what is
// asked for is read; entry data goes straight to the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A file descriptor closed with its holder.
struct FileDescriptor {
  int value = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : value(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
};

struct InputFile {
  std::string path;
  FileDescriptor fd;
  uint64_t start = 0, size = 0;  // within the run
};

struct ArchiveInput {
  std::vector<InputFile> files;
  uint64_t size = 0;
};

// Appends a file to the run; returns where it starts there.
uint64_t add_input_file(ArchiveInput& input, const std::string& path);
// The same for a file already open; `path` names it in messages.
uint64_t add_input_file(ArchiveInput& input, const std::string& path, FileDescriptor fd);

// Reads `count` bytes of the run from `at`; a short read throws
// std::runtime_error naming the file.
void read_input(const ArchiveInput& input, uint64_t at, void* buffer, uint64_t count);
Bytes read_input(const ArchiveInput& input, uint64_t at, uint64_t count);
