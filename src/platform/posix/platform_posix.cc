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
#include "platform/posix/descriptors.h"
#include "platform/posix/local_time.h"

// Entry times run to 2106 (32-bit Unix times, unsigned), on 32-bit systems too.
static_assert(sizeof(time_t) == 8, "times of 64 bits (_TIME_BITS=64 with glibc)");

void* allocate_zeroed(size_t size) { return calloc(1, size == 0 ? 1 : size); }

void release_memory(void* block) { free(block); }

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

bool makes_links() { return true; }

// A link is what a look before found missing and mkdir finds there when it
// leads nowhere, or where the kernel will not follow it for us (a link of
// another user's in a sticky folder): the reason is then that of following
// it, not "File exists".
bool create_folder_at(const char* path) {
  struct stat st;
  if (mkdir(path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (stat(path, &st) == 0) errno = EEXIST;
  return false;
}

void set_file_unix_time(FileHandle file, uint32_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  futimens(descriptor_of(file), times);
}

namespace {

// mktime looks at the system's time zone file on every call; the hour an
// archive's files share is converted once. The offset from local time holds
// for a whole hour. Each thread that sets times keeps its own.
time_t local_hour_start(uint16_t dos_date, unsigned hour) {
  thread_local uint16_t cached_date;
  thread_local unsigned cached_hour = 24;
  thread_local time_t cached_start;
  if (dos_date != cached_date || hour != cached_hour) {
    struct tm t = {};
    t.tm_year = 80 + (dos_date >> 9);
    t.tm_mon = ((dos_date >> 5) & 0xF) - 1;
    t.tm_mday = dos_date & 0x1F;
    t.tm_hour = static_cast<int>(hour);
    t.tm_isdst = -1;
    cached_start = mktime(&t);
    cached_date = dos_date;
    cached_hour = hour;
  }
  return cached_start;
}

}  // namespace

time_t unix_time_of(uint16_t dos_date, uint16_t dos_time) {
  const time_t start = local_hour_start(dos_date, dos_time >> 11);
  if (start == static_cast<time_t>(-1)) return start;
  return start + ((dos_time >> 5) & 0x3F) * 60 + (dos_time & 0x1F) * 2;
}

void set_file_dos_time(FileHandle file, uint16_t dos_date, uint16_t dos_time) {
  const time_t when = unix_time_of(dos_date, dos_time);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  futimens(descriptor_of(file), times);
}

// The link's own time: utimensat would otherwise set its target's.
void set_link_time(const Place& place, uint32_t unix_seconds, uint16_t dos_date, uint16_t dos_time) {
  const time_t when = unix_seconds ? static_cast<time_t>(unix_seconds) : unix_time_of(dos_date, dos_time);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(folder_descriptor(place.folder), place.name, times, AT_SYMLINK_NOFOLLOW);
}
