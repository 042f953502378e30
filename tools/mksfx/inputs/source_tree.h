// What the files and folders named on the command line hold, as entries of a
// new archive: each with the name it is stored under, in the archive's order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct SourceEntry {
  std::string name;  // as stored: '/' between components, a folder's ending in '/'
  std::string path;  // on disk, for reading it and for messages
  int64_t mtime = 0;
  uint64_t size = 0;
  mode_t mode = 0;       // type and permission bits
  bool operand = false;  // named on the command line, so a link there is followed
};

// A folder is stored under its last component, a file under its base name;
// "." or a path ending in "/." stores the folder's contents at the top.
// Links below a folder are stored as links. Sockets, FIFOs and devices are
// left out with a warning on stderr, and so is `output`, a self-extractor
// made before into a folder packed anew. Throws std::runtime_error naming the
// file on anything that cannot be read or stored.
std::vector<SourceEntry> gather_sources(const std::vector<std::string>& operands, const std::string& output);

// Throws std::runtime_error "PATH: why", the path escaped as entry names are
// in messages: it comes from the disk.
[[noreturn]] void fail_on_source(const std::string& path, const std::string& why);
