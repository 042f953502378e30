/*
 * Makes, grows and trims the scratch file that holds entry data. The file is opened for reading
 * and writing, and `size` tracks its length: each append writes at `size` and moves it on, and a
 * cut moves it back.
 */
#include "files/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "files/termination_signals.h"

namespace {

[[noreturn]] void fail(const std::string& shown, int error) {
  throw std::runtime_error("cannot write " + shown + ": " + strerror(error));
}

}  // namespace

ScratchFile open_scratch_file() {
  const char* tmpdir = getenv("TMPDIR");
  // An unset or empty TMPDIR both fall back to /tmp.
  const std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  ScratchFile scratch;
  scratch.shown = "a temporary file in " + folder;
  scratch.fd = FileDescriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // Only these errors mean the file system has no unnamed files; any other error from open goes
  // straight to the failure below.
  if (scratch.fd.value < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // File systems without unnamed files: a named one, unlinked at once,
    // before a termination signal can end mksfx.
    std::string name = folder + "/mksfx-XXXXXX";
    HeldSignals held;
    scratch.fd = FileDescriptor(mkostemp(name.data(), O_CLOEXEC));
    // The name exists only between mkostemp and unlink, with the signals held throughout, so an
    // interrupt cannot strand it.
    if (scratch.fd.value >= 0) unlink(name.c_str());
  }
  // errno here belongs to whichever call failed last, open or mkostemp.
  if (scratch.fd.value < 0) fail(scratch.shown, errno);
  return scratch;
}

void append_scratch(ScratchFile& scratch, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite at `size` rather than write, so appends do not depend on the descriptor's offset.
    const ssize_t done = pwrite(scratch.fd.value, bytes, size, static_cast<off_t>(scratch.size));
    if (done < 0 && errno == EINTR) continue;
    // A write that takes nothing would loop forever, so it is reported as ENOSPC.
    if (done <= 0) fail(scratch.shown, done < 0 ? errno : ENOSPC);
    bytes += done;
    size -= static_cast<size_t>(done);
    scratch.size += static_cast<uint64_t>(done);
  }
}

void cut_scratch(ScratchFile& scratch, uint64_t size) {
  if (ftruncate(scratch.fd.value, static_cast<off_t>(size)) != 0) fail(scratch.shown, errno);
  scratch.size = size;
}
