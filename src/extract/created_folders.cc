#include "extract/created_folders.h"

#include <cstring>

#include "extract/entry_output.h"
#include "format/dos_time.h"
#include "format/little_endian.h"
#include "platform/platform.h"
#include "session/run_context.h"

namespace {

// The block of notes begins with the whole path of the folder noted last,
// the target's own path too, which a system that goes by whole paths needs.
// Each note says how the path of the note before it differs from its own:
// only the end of the earlier path that it does not share is kept, in front
// of the note's head. The notes are read back from the last, whose path the
// block holds, each giving the path before it: folders made one inside the
// other take their heads alone.
constexpr uint32_t LAST_PATH = 0;
constexpr uint32_t FIRST_NOTE = PATH_CAPACITY;
// The head, behind the earlier path's end: how much of its own path that
// path shares, that end's length, where the folders below the target begin
// in its own path, the entry's mode (0: a new folder's), and its time (Unix,
// else a DOS date and time; none where all are 0).
constexpr uint32_t HEAD_SHARED = 0;
constexpr uint32_t HEAD_TAIL = 2;
constexpr uint32_t HEAD_START = 4;
constexpr uint32_t HEAD_MODE = 6;
constexpr uint32_t HEAD_DOS_DATE = 8;
constexpr uint32_t HEAD_DOS_TIME = 10;
constexpr uint32_t HEAD_UNIX_TIME = 12;
constexpr uint32_t HEAD_SIZE = 16;
constexpr uint32_t FIRST_CAPACITY = 4096;
static_assert(FIRST_NOTE + HEAD_SIZE + PATH_CAPACITY <= FIRST_CAPACITY, "the first block holds a note");
// A folder made only because an entry lies in it.
constexpr uint32_t NEW_FOLDER_MODE = 0777;
// The most folders a path below the target passes through: a name and a
// separator each.
constexpr int MAX_DEPTH = PATH_CAPACITY / 2;

// The folders of the path reached last, each held open with where its name
// ends in the path: the next note's folder is reached from the deepest one
// its path shares, not from the target again. A folder made inside the one
// before, or beside it, is then one step away.
struct ReachedFolders {
  FolderHandle folder[MAX_DEPTH];
  uint16_t end[MAX_DEPTH];
  int depth;
};

// Lets go of the folders that `path` does not lead through.
void keep_shared_folders(ReachedFolders& reached, const char* path, uint32_t shared) {
  while (reached.depth > 0) {
    const uint32_t end = reached.end[reached.depth - 1];
    if (end < shared || (end == shared && (!path[end] || separates_on_this_system(path[end])))) return;
    folder_close(reached.folder[--reached.depth]);
  }
}

// The folder at `path`, whose folders below the target begin at `start`,
// reached again from the target one folder at a time and never through a
// link, making nothing: one swapped for a link since it was made is left
// alone. NO_FOLDER when it cannot be reached.
FolderHandle reach_folder(RunContext& ctx, ReachedFolders& reached, char* path, uint32_t start) {
  FolderHandle folder = ctx.folders.target;
  char* at = path + start;
  if (reached.depth > 0) {
    folder = reached.folder[reached.depth - 1];
    at = path + reached.end[reached.depth - 1];
  }
  while (*at) {
    char* stop = at;
    while (*stop && !separates_on_this_system(*stop)) ++stop;
    const char kept = *stop;
    if (stop != at) {
      if (reached.depth == MAX_DEPTH) return NO_FOLDER;
      *stop = 0;
      PathKind found;
      folder = folder_enter(Place{folder, path, at}, false, &found);
      *stop = kept;
      if (folder == NO_FOLDER) return NO_FOLDER;
      reached.folder[reached.depth] = folder;
      reached.end[reached.depth++] = static_cast<uint16_t>(stop - path);
    }
    at = kept ? stop + 1 : stop;
  }
  return folder;
}

// Room for `need` more bytes of notes; false when there is no memory.
bool make_room(RunFolders& folders, uint32_t need) {
  if (folders.created_used + need <= folders.created_capacity) return true;
  uint32_t capacity = folders.created_capacity ? 2 * folders.created_capacity : FIRST_CAPACITY;
  if (capacity < folders.created_used + need) capacity = folders.created_used + need;
  uint8_t* grown = static_cast<uint8_t*>(allocate_zeroed(capacity));
  if (!grown) return false;
  if (folders.created) memcpy(grown, folders.created, folders.created_used);
  release_memory(folders.created);
  folders.created = grown;
  folders.created_capacity = capacity;
  if (folders.created_used == 0) folders.created_used = FIRST_NOTE;
  return true;
}

void forget_created_folders(RunFolders& folders) {
  release_memory(folders.created);
  folders.created = nullptr;
  folders.created_used = folders.created_capacity = 0;
}

}  // namespace

void remember_created_folder(RunContext& ctx, const char* path, bool entry_folder) {
  const uint32_t length = static_cast<uint32_t>(strlen(path));
  const char* last = ctx.folders.created ? reinterpret_cast<const char*>(ctx.folders.created + LAST_PATH) : "";
  uint32_t shared = 0;
  while (shared < length && path[shared] == last[shared]) ++shared;
  const uint32_t tail = static_cast<uint32_t>(strlen(last + shared));
  if (!make_room(ctx.folders, tail + HEAD_SIZE)) return;
  uint8_t* const block = ctx.folders.created;
  uint8_t* const note = block + ctx.folders.created_used;
  memcpy(note, block + LAST_PATH + shared, tail);
  uint8_t* const head = note + tail;
  write_u16(head + HEAD_SHARED, static_cast<uint16_t>(shared));
  write_u16(head + HEAD_TAIL, static_cast<uint16_t>(tail));
  write_u16(head + HEAD_START, static_cast<uint16_t>(ctx.entry.start));
  uint16_t date = 0, time = 0;
  uint32_t seconds = 0;
  if (entry_folder) {
    seconds = ctx.entry.mtime;
    if (!seconds) {
      date = ctx.entry.header.date;
      time = ctx.entry.header.time;
      clamp_dos_time(date, time);
    }
  }
  write_u16(head + HEAD_MODE, static_cast<uint16_t>(entry_folder ? ctx.entry.mode : 0));
  write_u16(head + HEAD_DOS_DATE, date);
  write_u16(head + HEAD_DOS_TIME, time);
  write_u32(head + HEAD_UNIX_TIME, seconds);
  memcpy(block + LAST_PATH, path, length + 1);
  ctx.folders.created_used += tail + HEAD_SIZE;
}

void finish_created_folders(RunContext& ctx) {
  RunFolders& folders = ctx.folders;
  if (!folders.created) return;
  char path[PATH_CAPACITY];
  memcpy(path, folders.created + LAST_PATH, sizeof path);
  ReachedFolders reached;
  reached.depth = 0;
  for (uint32_t end = folders.created_used; end > FIRST_NOTE;) {
    const uint8_t* const head = folders.created + end - HEAD_SIZE;
    const uint16_t mode = read_u16(head + HEAD_MODE);
    const FolderHandle folder = reach_folder(ctx, reached, path, read_u16(head + HEAD_START));
    if (folder != NO_FOLDER && folder != folders.target)
      folder_set_attributes(folder, mode ? mode : NEW_FOLDER_MODE, read_u32(head + HEAD_UNIX_TIME),
                            read_u16(head + HEAD_DOS_DATE), read_u16(head + HEAD_DOS_TIME));
    // The path of the note before: what it shares with this one, then its
    // own end.
    const uint16_t shared = read_u16(head + HEAD_SHARED);
    const uint16_t tail = read_u16(head + HEAD_TAIL);
    memcpy(path + shared, head - tail, tail);
    path[shared + tail] = 0;
    keep_shared_folders(reached, path, shared);
    end -= HEAD_SIZE + tail;
  }
  keep_shared_folders(reached, path, 0);
  forget_created_folders(folders);
}
