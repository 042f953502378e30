// A file written through a temporary one beside it. The temporary has no
// name while it is written, where the file system allows, and gets one only
// to be renamed over the file once all of it was written; elsewhere it is
// made with a name, exclusively, so that no link planted in the folder is
// ever followed, and removed on a failure or a termination signal. Either way
// a failure or an interrupt leaves nothing behind. What is written streams
// through a bounded buffer, or is copied by the kernel where nothing needs to
// see it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_input.h"

// Large enough that a copy costs few system calls, small enough that memory
// stays flat whatever the archive's size.
constexpr size_t COPY_BLOCK = 4 << 20;

struct OutputFile {
  std::string path;
  std::string temporary;  // the temporary's name, once it has one
  int fd = -1;
  uint64_t position = 0;
  // The image CRC runs over [crc_start, crc_end) of what is written.
  uint64_t crc_start = 0, crc_end = 0;
  uint32_t crc = 0;
  Bytes buffer;
  // Where set, what is written goes to it in order rather than to a file:
  // the inner archive of a solid image, on its way to the compressor.
  std::function<void(const uint8_t*, size_t)> sink;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary unless committed
};

// Each throws std::runtime_error "cannot write PATH: reason".
void open_output(OutputFile& out, const std::string& path);
void write_output(OutputFile& out, const void* data, uint64_t size);
void copy_input(OutputFile& out, const ArchiveInput& input, uint64_t at, uint64_t count);
// Overwrites bytes already written, outside the CRC's reckoning.
void patch_output(OutputFile& out, uint64_t at, const void* data, size_t size);
// Gives the file `mode` and its name.
void commit_output(OutputFile& out, mode_t mode);

// The folder that holds `path`: "." for a bare name.
std::string folder_of(const std::string& path);

// A new file's mode as the user's umask leaves it, and a new program's.
mode_t default_file_mode();
mode_t default_program_mode();
