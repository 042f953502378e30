#include "extract/created_folders.h"

#include <cstring>

#include "extract/entry_output.h"
#include "format/little_endian.h"
#include "platform/platform.h"
#include "session/run_context.h"

namespace {

// Each note: the mode, the time and where the folders below the target begin
// in the path (4 bytes each), then the whole path and its terminator.
constexpr uint32_t NOTE_MODE = 0;
constexpr uint32_t NOTE_TIME = 4;
constexpr uint32_t NOTE_START = 8;
constexpr uint32_t NOTE_HEAD = 12;
constexpr uint32_t FIRST_CAPACITY = 4096;

// The folder at `path` reached again from the target, one folder at a time
// and never through a link, making nothing: one swapped for a link since it
// was made is left alone. NO_FOLDER when it cannot be reached.
FolderHandle reach_folder(RunContext& ctx, char* path, uint32_t start) {
  FolderHandle folder = ctx.folders.target;
  for (char* at = path + start; *at;) {
    char* stop = at;
    while (*stop && !separates_on_this_system(*stop)) ++stop;
    const char kept = *stop;
    if (stop != at) {
      *stop = 0;
      PathKind found;
      const FolderHandle next = folder_enter(Place{folder, path, at}, false, &found);
      *stop = kept;
      if (folder != ctx.folders.target) folder_close(folder);
      if (next == NO_FOLDER) return NO_FOLDER;
      folder = next;
    }
    at = kept ? stop + 1 : stop;
  }
  return folder;
}

}  // namespace

void remember_created_folder(RunContext& ctx, const char* path) {
  const uint32_t need = NOTE_HEAD + static_cast<uint32_t>(strlen(path)) + 1;
  if (ctx.folders.created_used + need > ctx.folders.created_capacity) {
    uint32_t capacity = ctx.folders.created_capacity ? 2 * ctx.folders.created_capacity : FIRST_CAPACITY;
    if (capacity < ctx.folders.created_used + need) capacity = ctx.folders.created_used + need;
    uint8_t* grown = static_cast<uint8_t*>(allocate_zeroed(capacity));
    if (!grown) return;
    if (ctx.folders.created) memcpy(grown, ctx.folders.created, ctx.folders.created_used);
    release_memory(ctx.folders.created);
    ctx.folders.created = grown;
    ctx.folders.created_capacity = capacity;
  }
  uint8_t* note = ctx.folders.created + ctx.folders.created_used;
  write_u32(note + NOTE_MODE, ctx.entry.mode);
  write_u32(note + NOTE_TIME, ctx.entry.mtime);
  write_u32(note + NOTE_START, ctx.entry.start);
  memcpy(note + NOTE_HEAD, path, need - NOTE_HEAD);
  ctx.folders.created_used += need;
}

void finish_created_folders(RunContext& ctx) {
  for (uint32_t at = 0; at < ctx.folders.created_used;) {
    const uint8_t* note = ctx.folders.created + at;
    char path[PATH_CAPACITY];
    const size_t length = strlen(reinterpret_cast<const char*>(note + NOTE_HEAD));
    memcpy(path, note + NOTE_HEAD, length + 1);
    const FolderHandle folder = reach_folder(ctx, path, read_u32(note + NOTE_START));
    if (folder != NO_FOLDER && folder != ctx.folders.target) {
      folder_set_attributes(folder, read_u32(note + NOTE_MODE), read_u32(note + NOTE_TIME));
      folder_close(folder);
    }
    at += NOTE_HEAD + static_cast<uint32_t>(length) + 1;
  }
  forget_created_folders(ctx.folders);
}

void forget_created_folders(RunFolders& folders) {
  release_memory(folders.created);
  folders.created = nullptr;
  folders.created_used = folders.created_capacity = 0;
}
