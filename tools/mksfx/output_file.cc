/*
 * Writes a new file through a temporary in the target's directory, so the target only appears
 * complete: open_output creates the temporary and arms signal handlers to remove it, write_output
 * and copy_input append at a running position, patch_output rewrites earlier bytes, and
 * commit_output sets the mode and renames it into place. A CRC-32 is kept over the bytes written
 * between crc_start and crc_end. For that reason copy_input moves data inside the kernel only when
 * no copied byte falls in that range. The destructor closes and removes any temporary that was
 * never committed.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

// Large enough that a copy costs few system calls, small enough that memory
// stays flat whatever the archive's size.
constexpr size_t COPY_BLOCK = 4 << 20;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary an interrupt must remove; a fixed buffer, since the handler
// may only call async-signal-safe functions.
char pending_temporary[4096];

// Restoring the default action and raising the signal again ends the process with that signal's
// own status once the temporary is gone.
void remove_pending_and_die(int signal_number) {
  if (pending_temporary[0]) unlink(pending_temporary);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void set_pending(const std::string& temporary) {
  static bool handlers_installed = false;
  if (!handlers_installed) {
    for (int s : CLEANUP_SIGNALS) ::signal(s, remove_pending_and_die);
    handlers_installed = true;
  }
  // The name is copied with its terminating zero, so the handler reads a whole C string.
  if (temporary.size() < sizeof pending_temporary) memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
}

void clear_pending() { pending_temporary[0] = 0; }

[[noreturn]] void fail(const OutputFile& out, int error) {
  throw std::runtime_error("cannot write " + out.path + ": " + strerror(error));
}

void count_crc(OutputFile& out, const uint8_t* data, uint64_t size) {
  // Only output offsets inside [crc_start, crc_end) are counted: at position 100, writing 50 bytes
  // with a range of 120 to 200, bytes 120 to 149 are counted, from data + 20.
  const uint64_t start = std::max(out.position, out.crc_start), end = std::min(out.position + size, out.crc_end);
  for (uint64_t at = start; at < end;) {
    // zlib's crc32 takes a uInt length, so very large spans go in pieces of 1 GiB.
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(end - at, 1u << 30));
    out.crc = static_cast<uint32_t>(crc32(out.crc, data + (at - out.position), chunk));
    at += chunk;
  }
}

void write_at(OutputFile& out, uint64_t at, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    const ssize_t done = pwrite(out.fd, data, std::min<uint64_t>(size, COPY_BLOCK), static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    // A pwrite that writes nothing without an error is reported as a full disk.
    if (done <= 0) fail(out, done < 0 ? errno : ENOSPC);
    data += done;
    at += static_cast<uint64_t>(done);
    size -= static_cast<uint64_t>(done);
  }
}

void copy_through_buffer(OutputFile& out, const ArchiveInput& input, uint64_t at, uint64_t count) {
  // The buffer is kept in the OutputFile and grown once, so later copies reuse it.
  if (out.buffer.size() < COPY_BLOCK) out.buffer.resize(COPY_BLOCK);
  while (count > 0) {
    const uint64_t chunk = std::min<uint64_t>(count, COPY_BLOCK);
    read_input(input, at, out.buffer.data(), chunk);
    // Going through write_output counts the CRC and advances the position, neither of which a
    // kernel copy does.
    write_output(out, out.buffer.data(), chunk);
    at += chunk;
    count -= chunk;
  }
}

// Copies within the kernel; false, with nothing counted, where the kernel
// cannot copy between these files.
bool copy_in_kernel(OutputFile& out, const InputFile& file, uint64_t at, uint64_t count) {
  const uint64_t started = out.position;
  off_t from = static_cast<off_t>(at), to = static_cast<off_t>(out.position);
  while (count > 0) {
    const ssize_t done = copy_file_range(file.fd.value, &from, out.fd, &to, std::min<uint64_t>(count, 1u << 30), 0);
    if (done < 0 && errno == EINTR) continue;
    // Falling back is allowed only before any byte has been copied; after that, the same errors
    // are failures.
    if (done < 0 && out.position == started &&
        (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF))
      return false;
    if (done < 0) fail(out, errno);
    if (done == 0) throw std::runtime_error(file.path + ": ends too early");
    count -= static_cast<uint64_t>(done);
    // The kernel moves `to` forward itself, and the position follows it.
    out.position = static_cast<uint64_t>(to);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  // The descriptor is closed before the temporary is unlinked.
  if (fd >= 0) close(fd);
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    clear_pending();
  }
}

void open_output(OutputFile& out, const std::string& path) {
  out.path = path;
  const size_t slash = path.rfind('/');
  // The temporary sits beside the target, so the final rename never crosses file systems.
  std::string name = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "mksfx-XXXXXX";
  // Made with O_EXCL, mode 0600: never through a link, never readable by
  // others while it is incomplete.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail(out, errno);
  out.fd = fd;
  out.temporary = name;
  // From here on, an interrupt removes this temporary.
  set_pending(name);
}

void write_output(OutputFile& out, const void* data, uint64_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  count_crc(out, bytes, size);
  write_at(out, out.position, bytes, size);
  out.position += size;
}

void copy_input(OutputFile& out, const ArchiveInput& input, uint64_t at, uint64_t count) {
  // If any copied byte falls in the CRC range, every file is copied through the buffer.
  const bool counted = out.position < out.crc_end && out.position + count > out.crc_start;
  for (const InputFile& file : input.files) {
    if (count == 0) break;
    // Input files cover consecutive spans of the archive; those ending at or before `at` are
    // skipped.
    if (at >= file.start + file.size) continue;
    const uint64_t chunk = std::min(count, file.start + file.size - at);
    // `at - file.start` is the offset within this input file.
    if (counted || !copy_in_kernel(out, file, at - file.start, chunk)) copy_through_buffer(out, input, at, chunk);
    at += chunk;
    count -= chunk;
  }
  if (count > 0) throw std::runtime_error("the archive ends too early");
}

void patch_output(OutputFile& out, uint64_t at, const void* data, size_t size) {
  write_at(out, at, static_cast<const uint8_t*>(data), size);
}

void commit_output(OutputFile& out, mode_t mode) {
  if (fchmod(out.fd, mode) != 0) fail(out, errno);
  const int fd = out.fd;
  // The descriptor is cleared before close, so a failing close is not followed by a second close
  // in the destructor.
  out.fd = -1;
  if (close(fd) != 0) fail(out, errno);
  if (rename(out.temporary.c_str(), out.path.c_str()) != 0) fail(out, errno);
  // Once renamed, the path is cleared so the destructor does not unlink the finished file.
  out.temporary.clear();
  clear_pending();
}

mode_t default_file_mode() {
  // The umask can only be read by setting it, so it is set back at once; with 022 the mode is
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
