// Everything below the target goes through descriptors: a folder is held as
// an O_PATH descriptor, which serves as the base of the calls relative to it
// and needs no read permission on the folder, and every name is looked up in
// the one folder it belongs to with O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/local_time.h"

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FolderHandle folder_of(int descriptor) { return static_cast<FolderHandle>(handle_of(descriptor)); }

// The umask, read once: reading it means setting it.
mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

PathKind kind_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return PATH_LINK;
  return S_ISDIR(st.st_mode) ? PATH_FOLDER : PATH_FILE;
}

}  // namespace

FolderHandle folder_open(const char* path) {
  return folder_of(open(path[0] ? path : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

FolderHandle folder_enter(const Place& place, bool create, PathKind* found) {
  const int parent = folder_descriptor(place.folder);
  int folder = openat(parent, place.name, FOLDER_FLAGS);
  *found = PATH_FOLDER;
  if (folder < 0 && errno == ENOENT && create) {
    // Made here, or by another program since the look: either is a folder
    // to go on in, and the open below still refuses anything else.
    // Private until the run gives it its mode: nothing put in it is
    // reached through it by others meanwhile.
    if (mkdirat(parent, place.name, 0700) == 0) *found = PATH_ABSENT;
    folder = openat(parent, place.name, FOLDER_FLAGS);
  }
  if (folder < 0) {
    // A link or a file where a folder should be; errno stays the open's.
    const int reason = errno;
    const PathKind there = place_kind(place);
    if (there != PATH_FOLDER) *found = there;
    errno = reason;
  }
  return folder_of(folder);
}

void folder_close(FolderHandle folder) {
  if (folder != NO_FOLDER) close(folder_descriptor(folder));
}

bool folder_free_bytes(FolderHandle folder, uint64_t* free_bytes) {
  struct statvfs st;
  if (fstatvfs(folder_descriptor(folder), &st) != 0) return false;
  *free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

PathKind place_kind(const Place& place) {
  struct stat st;
  if (fstatat(folder_descriptor(place.folder), place.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return PATH_ABSENT;
  return kind_of(st);
}

bool place_remove(const Place& place) { return unlinkat(folder_descriptor(place.folder), place.name, 0) == 0; }

FileHandle file_create_at(const Place& place, uint32_t mode) {
  const mode_t permissions = mode ? static_cast<mode_t>(mode & 0777) : 0666;
  return handle_of(openat(folder_descriptor(place.folder), place.name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
}

bool link_create_at(const Place& place, const char* target) {
  return symlinkat(target, folder_descriptor(place.folder), place.name) == 0;
}

// An O_PATH descriptor takes no mode or time; the folder itself is opened
// through it for that.
void folder_set_attributes(FolderHandle folder, uint32_t mode, uint32_t unix_seconds, uint16_t dos_date,
                           uint16_t dos_time) {
  const int opened = openat(folder_descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  if (mode) fchmod(opened, static_cast<mode_t>(mode & 0777) & ~creation_mask());
  time_t when = static_cast<time_t>(unix_seconds);
  if (!unix_seconds) when = dos_date ? unix_time_of(dos_date, dos_time) : static_cast<time_t>(-1);
  if (when != static_cast<time_t>(-1)) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(opened, times);
  }
  close(opened);
}
