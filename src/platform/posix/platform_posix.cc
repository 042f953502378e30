#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace {

// Descriptors are stored one above their value so that 0 stays "no file".
int descriptor_of(FileHandle file) { return static_cast<int>(file) - 1; }
FileHandle handle_of(int descriptor) { return descriptor < 0 ? NO_FILE : descriptor + 1; }

}  // namespace

void* allocate_zeroed(size_t size) { return calloc(1, size == 0 ? 1 : size); }

void release_memory(void* block) { free(block); }

FileHandle file_open_read(const char* path) {
  return handle_of(open(path, O_RDONLY | O_CLOEXEC));
}

FileHandle file_create(const char* path) {
  return handle_of(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

int32_t file_read(FileHandle file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(descriptor_of(file), static_cast<char*>(buffer) + done, count - done);
    if (n < 0) return FILE_ERROR;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t file_write(FileHandle file, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(descriptor_of(file), static_cast<const char*>(buffer) + done, count - done);
    if (n <= 0) return done == 0 ? FILE_ERROR : static_cast<int32_t>(done);
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

bool file_seek_to(FileHandle file, uint32_t position) {
  return lseek(descriptor_of(file), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool file_skip(FileHandle file, uint32_t count) {
  return lseek(descriptor_of(file), static_cast<off_t>(count), SEEK_CUR) >= 0;
}

bool file_skip_back(FileHandle file, uint32_t count) {
  return lseek(descriptor_of(file), -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

void file_close(FileHandle file) {
  if (file != NO_FILE) close(descriptor_of(file));
}

int format_text(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, capacity, format, args);
  va_end(args);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) < capacity ? n : static_cast<int>(capacity) - 1;
}

// The console's texts are shown as they are.
void oem_to_ansi_in_place(char*, uint32_t) {}

bool utf8_from_native(char*, size_t) { return true; }

const char* failure_reason() { return errno ? strerror(errno) : ""; }

// A colon is an ordinary character of Linux names.
bool has_drive_letters() { return false; }

char path_separator() { return '/'; }

bool probe_path(const char* path, bool* is_folder) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (is_folder) *is_folder = S_ISDIR(st.st_mode);
  return true;
}

PathKind path_kind(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return PATH_ABSENT;
  if (S_ISLNK(st.st_mode)) return PATH_LINK;
  return S_ISDIR(st.st_mode) ? PATH_FOLDER : PATH_FILE;
}

namespace {

// The permission bits of a Unix mode as the user's umask lets them.
mode_t permitted(uint32_t mode) {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return static_cast<mode_t>(mode & 0777) & ~mask;
}

}  // namespace

void set_file_mode(FileHandle file, uint32_t mode) { fchmod(descriptor_of(file), permitted(mode)); }

bool folders_take_attributes() { return true; }

void set_folder_attributes(const char* path, uint32_t mode, uint32_t seconds) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  if (mode) fchmod(folder, permitted(mode));
  if (seconds) {
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    futimens(folder, times);
  }
  close(folder);
}

bool makes_links() { return true; }

bool create_link(const char* target, const char* path) { return symlink(target, path) == 0; }

bool remove_entry(const char* path) { return unlink(path) == 0; }

bool create_folder_at(const char* path) {
  return mkdir(path, 0777) == 0 || (errno == EEXIST && path_kind(path) == PATH_FOLDER);
}

void set_file_unix_time(FileHandle file, uint32_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  futimens(descriptor_of(file), times);
}

void set_file_dos_time(FileHandle file, uint16_t dos_date, uint16_t dos_time) {
  struct tm t = {};
  t.tm_year = 80 + (dos_date >> 9);
  t.tm_mon = ((dos_date >> 5) & 0xF) - 1;
  t.tm_mday = dos_date & 0x1F;
  t.tm_hour = dos_time >> 11;
  t.tm_min = (dos_time >> 5) & 0x3F;
  t.tm_sec = (dos_time & 0x1F) * 2;
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  futimens(descriptor_of(file), times);
}
