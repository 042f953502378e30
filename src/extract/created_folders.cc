#include "extract/created_folders.h"

#include <cstring>

#include "platform/platform.h"
#include "session/little_endian.h"
#include "session/run_context.h"

namespace {

// Each note: the mode and the time (4 bytes each), then the path and its
// terminator.
constexpr uint32_t NOTE_HEAD = 8;
constexpr uint32_t FIRST_CAPACITY = 4096;

void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void remember_created_folder(RunContext& ctx, const char* path) {
  const uint32_t need = NOTE_HEAD + static_cast<uint32_t>(strlen(path)) + 1;
  if (ctx.created_folders_used + need > ctx.created_folders_capacity) {
    uint32_t capacity = ctx.created_folders_capacity ? 2 * ctx.created_folders_capacity : FIRST_CAPACITY;
    if (capacity < ctx.created_folders_used + need) capacity = ctx.created_folders_used + need;
    uint8_t* grown = static_cast<uint8_t*>(allocate_zeroed(capacity));
    if (!grown) return;
    if (ctx.created_folders) memcpy(grown, ctx.created_folders, ctx.created_folders_used);
    release_memory(ctx.created_folders);
    ctx.created_folders = grown;
    ctx.created_folders_capacity = capacity;
  }
  uint8_t* note = ctx.created_folders + ctx.created_folders_used;
  put_u32(note, ctx.entry_mode);
  put_u32(note + 4, ctx.entry_mtime);
  memcpy(note + NOTE_HEAD, path, need - NOTE_HEAD);
  ctx.created_folders_used += need;
}

void finish_created_folders(RunContext& ctx) {
  for (uint32_t at = 0; at < ctx.created_folders_used;) {
    const uint8_t* note = ctx.created_folders + at;
    const char* path = reinterpret_cast<const char*>(note + NOTE_HEAD);
    set_folder_attributes(path, read_u32(note), read_u32(note + 4));
    at += NOTE_HEAD + static_cast<uint32_t>(strlen(path)) + 1;
  }
  forget_created_folders(ctx);
}

void forget_created_folders(RunContext& ctx) {
  release_memory(ctx.created_folders);
  ctx.created_folders = nullptr;
  ctx.created_folders_used = ctx.created_folders_capacity = 0;
}
