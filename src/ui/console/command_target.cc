#include "ui/console/command_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Held from before the unpack until the command starts; the run is given a
// copy of its own to close.
int held_folder = -1;
// Folders made for a command's target are closed to others from the start:
// made as the umask would make them, they could fail the check below.
constexpr mode_t MADE_FOLDER_MODE = 0755;

// Why another user can change what the folder holds, or null. The sticky
// bit keeps others from renaming or removing what is not theirs, but not the
// folder's owner.
const char* open_to_others(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) return "is owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
    return "can be written by other users (no sticky bit)";
  return nullptr;
}

void refuse(RunContext& ctx, const char* where, const char* why) {
  const char* instead = (sfx_header().flags & SFX_TEMP_FOLDER)
                            ? "leave out -d to unpack into a private temporary folder, or give -d a folder only you "
                              "can write"
                            : "give -d a folder only you can write (or --noexec to only unpack)";
  fprintf(stderr, "%s: will not run the command in %s: %s %s, so another user could change what it runs; %s\n",
          ctx.config.program, ctx.config.target_folder, where, why, instead);
  ctx.ended_by = ESCAPE_FAILED_START;
}

// The folder open at `folder` and every folder above it, reached through
// "..": those it really lies in, whatever links the path took. False, after
// saying which and why, when one is open to others.
bool closed_up_to_root(RunContext& ctx, int folder) {
  struct stat st;
  int current = folder;
  bool closed = fstat(folder, &st) == 0;
  const char* why = closed ? nullptr : strerror(errno);
  while (closed) {
    why = open_to_others(st);
    if (why) break;
    const int parent = openat(current, "..", FOLDER_FLAGS);
    struct stat above;
    if (parent < 0 || fstat(parent, &above) != 0) {
      why = strerror(errno);
      if (parent >= 0) close(parent);
      break;
    }
    if (current != folder) close(current);
    current = parent;
    // The root is its own parent.
    if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) break;
    st = above;
  }
  if (why) {
    char link[32], where[PATH_CAPACITY];
    format_text(link, sizeof link, "/proc/self/fd/%d", current);
    const ssize_t length = readlink(link, where, sizeof where);
    if (length > 0 && static_cast<size_t>(length) < sizeof where) {
      where[length] = 0;
      refuse(ctx, where, why);
    } else {
      refuse(ctx, "a folder above it", why);
    }
  }
  if (current != folder) close(current);
  return !why;
}

// Every folder the path names on its way, as the system reaches it, and the
// folders above each; and no link on the way that another user owns: the
// path could lead elsewhere after the look.
bool path_closed(RunContext& ctx, char* path) {
  for (char* stop = path;; ++stop) {
    if (*stop && *stop != '/') continue;
    const char kept = *stop;
    *stop = 0;
    const char* prefix = path[0] ? path : "/";
    struct stat st;
    if (lstat(prefix, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
      refuse(ctx, prefix, "is a link owned by another user");
      return false;
    }
    const int folder = open(prefix, FOLDER_FLAGS);
    if (folder < 0) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, prefix);
    const bool closed = closed_up_to_root(ctx, folder);
    close(folder);
    *stop = kept;
    if (!closed) return false;
    if (!kept) return true;
  }
}

// The deepest folder of `path` that is there, opened with links followed:
// the path is the user's choice. `path` is cut to it.
int open_deepest(RunContext& ctx, char* path) {
  int folder;
  while ((folder = open(path[0] ? path : "/", FOLDER_FLAGS)) < 0 && errno == ENOENT) {
    char* last = strrchr(path, '/');
    if (!last) break;
    *last = 0;
  }
  if (folder < 0) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path[0] ? path : "/");
  return folder;
}

bool give_run(RunContext& ctx, int folder) {
  held_folder = folder;
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, ctx.config.target_folder);
  ctx.folders.given = handle_of(copy);
  return true;
}

}  // namespace

bool hold_target_folder(RunContext& ctx) {
  if (held_folder >= 0) return give_run(ctx, held_folder);
  if (!ctx.config.run_command || ctx.config.no_command) return true;
  char path[PATH_CAPACITY];
  memcpy(path, ctx.config.target_folder, sizeof path);
  int folder = open_deepest(ctx, path);
  // Nothing is made below a folder that fails.
  const size_t there = strlen(path);
  if (!path_closed(ctx, path)) {
    close(folder);
    return false;
  }
  // The rest is made one folder at a time, never through a link: whatever
  // appeared at a missing name since the look is no folder made here, and
  // the check after meets it.
  memcpy(path, ctx.config.target_folder, sizeof path);
  const bool missing = path[there] != 0;
  for (char* at = path + there; *at;) {
    while (*at == '/') ++at;
    char* stop = at;
    while (*stop && *stop != '/') ++stop;
    if (stop == at) break;
    const char kept = *stop;
    *stop = 0;
    mkdirat(folder, at, MADE_FOLDER_MODE);
    const int next = openat(folder, at, FOLDER_FLAGS | O_NOFOLLOW);
    if (next < 0) report_file_failure(ctx, MSG_CANNOT_CREATE_FOLDER, path);
    *stop = kept;
    close(folder);
    folder = next;
    at = stop;
  }
  if (missing && !closed_up_to_root(ctx, folder)) {
    close(folder);
    return false;
  }
  return give_run(ctx, folder);
}

void hold_temp_folder(int folder) { held_folder = folder; }

int command_folder() { return held_folder; }
