/*
 * Writes the self-extractor into an unnamed scratch file through OutputFile, then streams the
 * bytes [0, position) to standard output in COPY_BLOCK pieces.
 */
#include "files/standard_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "files/scratch_file.h"

namespace {

[[noreturn]] void fail(const std::string& what, int error) { throw std::runtime_error(what + ": " + strerror(error)); }

}  // namespace

void open_standard_output(OutputFile& out) {
  ScratchFile scratch = open_scratch_file();
  out.path = scratch.shown;
  // Setting the scratch's value to -1 hands the descriptor to `out`, whose destructor closes it;
  // `temporary` stays empty, so nothing is unlinked.
  out.fd = scratch.fd.value;
  scratch.fd.value = -1;
}

void send_to_standard_output(OutputFile& out) {
  if (out.buffer.size() < COPY_BLOCK) out.buffer.resize(COPY_BLOCK);
  for (uint64_t at = 0; at < out.position;) {
    const ssize_t got =
        pread(out.fd, out.buffer.data(), std::min<uint64_t>(COPY_BLOCK, out.position - at), static_cast<off_t>(at));
    // A read that returns nothing before `position` means the scratch holds less than was written,
    // so it is reported as EIO.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail("cannot read back " + out.path, got < 0 ? errno : EIO);
    // Standard output may be a pipe that takes only part of a block, so each block is written
    // until all of it is sent.
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t done = write(STDOUT_FILENO, out.buffer.data() + sent, static_cast<size_t>(got - sent));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) fail("cannot write standard output", done < 0 ? errno : ENOSPC);
      sent += done;
    }
    at += static_cast<uint64_t>(got);
  }
}
