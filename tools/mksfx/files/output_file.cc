#include "files/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "archive/zip_crc.h"
#include "files/termination_signals.h"

namespace {

// A temporary's name: the prefix, then letters drawn at random.
constexpr char TEMPORARY_PREFIX[] = "mksfx-";
constexpr char NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t NAME_RANDOM_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

// The temporary an interrupt must remove; a fixed buffer, since the handler
// may only call async-signal-safe functions.
char pending_temporary[4096];

void remove_pending_and_die(int signal_number) {
  if (pending_temporary[0]) unlink(pending_temporary);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

[[noreturn]] void fail(const OutputFile& out, int error) {
  throw std::runtime_error("cannot write " + out.path + ": " + strerror(error));
}

// Call with the termination signals held, so that none finds the name given
// and its removal not yet arranged.
void set_pending(const OutputFile& out, const std::string& temporary) {
  static bool handlers_installed = false;
  if (!handlers_installed) {
    for (int s : TERMINATION_SIGNALS) ::signal(s, remove_pending_and_die);
    handlers_installed = true;
  }
  if (temporary.size() >= sizeof pending_temporary) fail(out, ENAMETOOLONG);
  memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
}

void clear_pending() { pending_temporary[0] = 0; }

// Where the output's folder is named: "" for the current folder, else the
// output's path up to its last "/", which it keeps.
std::string folder_prefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name of an open file through /proc, by which linkat names a file that
// has none.
std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in the output's folder: whatever ends mksfx, even
// SIGKILL, leaves nothing behind. -1 where the file system cannot make one
// or /proc is not there to name it at the end.
int open_unnamed(const OutputFile& out) {
  const int fd = open(folder_of(out.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
    fail(out, errno);
  }
  if (access(proc_path(fd).c_str(), F_OK) == 0) return fd;
  close(fd);
  return -1;
}

// A named temporary beside the output, made with O_EXCL and mode 0600:
// never through a link, never readable by others while it is incomplete.
void open_named(OutputFile& out) {
  std::string name = folder_prefix(out.path) + TEMPORARY_PREFIX + "XXXXXX";
  HeldSignals held;
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail(out, errno);
  out.fd = fd;
  out.temporary = name;
  set_pending(out, name);
}

std::string random_letters(const OutputFile& out) {
  uint8_t drawn[NAME_RANDOM_LETTERS];
  if (getrandom(drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) fail(out, errno);
  std::string letters;
  for (uint8_t d : drawn) letters += NAME_LETTERS[d % (sizeof NAME_LETTERS - 1)];
  return letters;
}

// Gives the unnamed file a temporary name beside the output, with the
// termination signals held. linkat neither replaces a name that is there
// nor follows a link there.
void name_unnamed(OutputFile& out) {
  const std::string from = proc_path(out.fd);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string name = folder_prefix(out.path) + TEMPORARY_PREFIX + random_letters(out);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out.temporary = name;
      set_pending(out, name);
      return;
    }
    if (errno != EEXIST) fail(out, errno);
  }
  fail(out, EEXIST);
}

void count_crc(OutputFile& out, const uint8_t* data, uint64_t size) {
  const uint64_t start = std::max(out.position, out.crc_start), end = std::min(out.position + size, out.crc_end);
  if (start < end) out.crc = zip_crc32(out.crc, data + (start - out.position), end - start);
}

void write_at(OutputFile& out, uint64_t at, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    const ssize_t done = pwrite(out.fd, data, std::min<uint64_t>(size, COPY_BLOCK), static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) fail(out, done < 0 ? errno : ENOSPC);
    data += done;
    at += static_cast<uint64_t>(done);
    size -= static_cast<uint64_t>(done);
  }
}

void copy_through_buffer(OutputFile& out, const ArchiveInput& input, uint64_t at, uint64_t count) {
  if (out.buffer.size() < COPY_BLOCK) out.buffer.resize(COPY_BLOCK);
  while (count > 0) {
    const uint64_t chunk = std::min<uint64_t>(count, COPY_BLOCK);
    read_input(input, at, out.buffer.data(), chunk);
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
    if (done < 0 && out.position == started &&
        (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF))
      return false;
    if (done < 0) fail(out, errno);
    if (done == 0) throw std::runtime_error(file.path + ": ends too early");
    count -= static_cast<uint64_t>(done);
    out.position = static_cast<uint64_t>(to);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd >= 0) close(fd);
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    clear_pending();
  }
}

void open_output(OutputFile& out, const std::string& path) {
  out.path = path;
  out.fd = open_unnamed(out);
  if (out.fd < 0) open_named(out);
}

void write_output(OutputFile& out, const void* data, uint64_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  count_crc(out, bytes, size);
  if (out.sink) {
    out.sink(bytes, size);
  } else {
    write_at(out, out.position, bytes, size);
  }
  out.position += size;
}

void copy_input(OutputFile& out, const ArchiveInput& input, uint64_t at, uint64_t count) {
  const bool counted = out.position < out.crc_end && out.position + count > out.crc_start;
  for (const InputFile& file : input.files) {
    if (count == 0) break;
    if (at >= file.start + file.size) continue;
    const uint64_t chunk = std::min(count, file.start + file.size - at);
    if (counted || out.sink || !copy_in_kernel(out, file, at - file.start, chunk))
      copy_through_buffer(out, input, at, chunk);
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
  // From the moment the file has a temporary name until it has its own.
  HeldSignals held;
  if (out.temporary.empty()) name_unnamed(out);
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) fail(out, errno);
  if (rename(out.temporary.c_str(), out.path.c_str()) != 0) fail(out, errno);
  out.temporary.clear();
  clear_pending();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

mode_t with_umask(mode_t mode) {
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

}  // namespace

mode_t default_file_mode() { return with_umask(0666); }

mode_t default_program_mode() { return with_umask(0777); }
