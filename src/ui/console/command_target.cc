#include "ui/console/command_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "session/text.h"
#include "ui/console/console_texts.h"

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
  if (st.st_uid != geteuid() && st.st_uid != 0) return OWNED_BY_OTHER_USER;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return WRITABLE_WITHOUT_STICKY_BIT;
  return nullptr;
}

// What a refusal names: the folder the command would run in, and what the
// user can do instead.
struct Refusal {
  const char* folder;
  const char* instead;
};

// -d's target, or the one the image offers.
Refusal target_refusal(const RunContext& ctx) {
  return Refusal{ctx.config.target_folder,
                 (sfx_header().flags & SFX_TEMP_FOLDER) ? INSTEAD_TEMPORARY_FOLDER : INSTEAD_OWN_FOLDER};
}

// The folders' names may be another user's choosing: they are shown
// escaped, as names are. The text holds two paths and the fixed words.
void refuse(RunContext& ctx, const Refusal& refusal, const char* where, const char* why) {
  char text[2 * PATH_CAPACITY + REPORT_CAPACITY];
  format_text(text, sizeof text, REFUSED_FOLDER_FORMAT, refusal.folder, where, why, refusal.instead);
  message_box(nullptr, text, PROGRAM_TITLE, BOX_ICON_ERROR);
  ctx.result = RESULT_FAILED;
}

// The folder open at `folder` and every folder above it, reached through
// "..": those it really lies in, whatever links the path took. False, after
// saying which and why, when one is open to others.
bool closed_up_to_root(RunContext& ctx, const Refusal& refusal, int folder) {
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
      refuse(ctx, refusal, where, why);
    } else {
      refuse(ctx, refusal, FOLDER_ABOVE_PLACE, why);
    }
  }
  if (current != folder) close(current);
  return !why;
}

// Every folder the path names on its way, as the system reaches it, and the
// folders above each; and no link on the way that another user owns: the
// path could lead elsewhere after the look.
bool path_closed(RunContext& ctx, const Refusal& refusal, char* path) {
  for (char* stop = path;; ++stop) {
    if (*stop && *stop != '/') continue;
    const char kept = *stop;
    *stop = 0;
    const char* prefix = path[0] ? path : "/";
    struct stat st;
    if (lstat(prefix, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
      refuse(ctx, refusal, prefix, LINK_OF_OTHER_USER);
      return false;
    }
    const int folder = open(prefix, FOLDER_FLAGS);
    if (folder < 0) {
      refuse(ctx, refusal, prefix, strerror(errno));
      return false;
    }
    const bool closed = closed_up_to_root(ctx, refusal, folder);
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

bool command_follows(const RunContext& ctx) { return ctx.config.run_command && !ctx.config.no_command; }

// The first file kept from before the run that another user may have put
// there or can change, and why; the command does not run with it.
char kept_path[PATH_CAPACITY];
const char* kept_why = nullptr;

// Why what is at `name` in `parent`, kept from before the run, may be
// another user's doing, or null. A link's own mode says nothing; a folder
// is held to the target's rule. In a folder that others can write (sticky),
// a file with a name elsewhere too may have been linked in by anyone who
// reached that name.
const char* kept_open_to_others(int parent, const char* name) {
  const int kept = openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st, folder;
  if (kept < 0) return NO_LONGER_THERE;
  const bool seen = fstat(kept, &st) == 0;
  close(kept);
  if (!seen) return CANNOT_BE_LOOKED_AT;
  if (S_ISDIR(st.st_mode)) return open_to_others(st);
  if (st.st_uid != geteuid() && st.st_uid != 0) return OWNED_BY_OTHER_USER;
  if (S_ISLNK(st.st_mode)) return nullptr;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return WRITABLE_BY_OTHER_USERS;
  if (st.st_nlink > 1 && (fstat(parent, &folder) != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH))))
    return HARD_LINK_IN_OPEN_FOLDER;
  return nullptr;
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
  if (!path_closed(ctx, target_refusal(ctx), path)) {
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
  if (missing && !closed_up_to_root(ctx, target_refusal(ctx), folder)) {
    close(folder);
    return false;
  }
  return give_run(ctx, folder);
}

bool temp_root_closed(RunContext& ctx, const char* root) {
  char path[PATH_CAPACITY];
  // One that is not there, or too long, is mkdtemp's to report.
  const int folder = open(root, FOLDER_FLAGS);
  if (folder < 0 || !copy_text(path, root)) {
    if (folder >= 0) close(folder);
    return true;
  }
  close(folder);
  char where[PATH_CAPACITY + 32];
  format_text(where, sizeof where, TEMP_ROOT_PLACE_FORMAT, root);
  return path_closed(ctx, Refusal{where, INSTEAD_OWN_TMPDIR}, path);
}

bool may_enter_folder(RunContext& ctx, FolderHandle folder, const char* path) {
  if (!command_follows(ctx)) return true;
  struct stat st;
  const char* why = fstat(folder_descriptor(folder), &st) == 0 ? open_to_others(st) : CANNOT_BE_LOOKED_AT;
  if (!why) return true;
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, FOLDER_THERE_BEFORE_FORMAT, path, why);
  return false;
}

void note_kept_file(RunContext& ctx, const Place& place) {
  if (kept_why || !command_follows(ctx)) return;
  kept_why = kept_open_to_others(folder_descriptor(place.folder), place.name);
  if (kept_why) format_text(kept_path, sizeof kept_path, "%s", place.path);
}

bool kept_files_allow_command(RunContext& ctx) {
  if (!kept_why) return true;
  char text[REPORT_CAPACITY];
  format_text(text, sizeof text, FILE_KEPT_BEFORE_FORMAT, kept_path, kept_why);
  message_box(nullptr, text, PROGRAM_TITLE, BOX_ICON_ERROR);
  return false;
}

void hold_temp_folder(int folder) { held_folder = folder; }

int command_folder() { return held_folder; }
