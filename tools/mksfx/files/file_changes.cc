/*
 * Compares a fresh fstat of the open file with the stat taken when it was opened.
 */
#include "files/file_changes.h"

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool changed_since(int fd, const struct stat& before) {
  struct stat now;
  // A failed fstat counts as a change, so an unreadable state is never taken as unchanged.
  if (fstat(fd, &now) != 0) return true;
  return now.st_size != before.st_size || !same_time(now.st_mtim, before.st_mtim) ||
         !same_time(now.st_ctim, before.st_ctim);
}
