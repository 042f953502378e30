// mksfx's command line: its options and operands, read and checked against
// each other and the file system before any work is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face/stub_face.h"
#include "face/version_info.h"
#include "image/sfx_image.h"
#include "packing/packing_threads.h"
#include "packing/solid_archive.h"

// What a run that the command line cannot take prints after the message.
inline constexpr char USAGE_LINE[] =
    "usage: mksfx [options] -o OUTPUT ARCHIVE.zip | FILE_OR_FOLDER...; see mksfx --help\n";

// Where -o sends the image to standard output.
inline constexpr char STANDARD_OUTPUT[] = "-";

struct Arguments {
  std::string stub, platform, output;
  std::vector<std::string> operands;
  SfxOptions options;
  uint64_t span_size = 0;
  bool span_exe = false;
  Packing packing;
  StubFace face;
  VersionInfo version;
  bool version_given = false;
  bool solid = false;
  uint32_t solid_preset = SOLID_DEFAULT_PRESET;
};

// Throws UsageError where the command line cannot be taken as it is given,
// and std::runtime_error where a file it names cannot be used (the output is
// one of the inputs, or a special file); exits after --help and --version.
Arguments parse(int argc, char** argv);
