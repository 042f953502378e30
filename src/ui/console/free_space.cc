#include "ui/console/free_space.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract/archive_summary.h"
#include "platform/platform.h"
#include "platform/posix/shown_text.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "ui/console/console_texts.h"

namespace {

constexpr uint64_t UNIT_STEP = 1000;
constexpr const char* UNITS[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};

// "60.1 MB": in tenths of the largest unit it fills, rounded up for what is
// needed and down for what is free, so that the two never read as enough.
void show_size(uint64_t bytes, bool round_up, char (&text)[32]) {
  if (bytes < UNIT_STEP) {
    format_text(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return;
  }
  int unit = 1;
  uint64_t size = UNIT_STEP;
  while (unit + 1 < static_cast<int>(sizeof UNITS / sizeof UNITS[0]) && bytes / UNIT_STEP >= size) {
    size *= UNIT_STEP;
    ++unit;
  }
  const uint64_t tenth = size / 10;
  const uint64_t tenths = bytes / tenth + (round_up && bytes % tenth != 0 ? 1 : 0);
  format_text(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
              static_cast<unsigned long long>(tenths % 10), UNITS[unit]);
}

// The folder itself, or the deepest folder above it that is there; NO_FOLDER
// for any other failure, which the run will meet and report itself.
FolderHandle open_deepest_folder(const char (&target)[PATH_CAPACITY]) {
  char path[PATH_CAPACITY];
  memcpy(path, target, sizeof path);
  for (;;) {
    const FolderHandle folder = folder_open(path[0] ? path : "/");
    if (folder != NO_FOLDER || errno != ENOENT) return folder;
    char* last = strrchr(path, '/');
    if (!last) return NO_FOLDER;
    *last = 0;
  }
}

}  // namespace

bool target_has_room(RunContext& ctx) {
  ListedFiles listed;
  if (ctx.config.no_space_check || !count_listed_files(ctx, listed)) return true;
  const FolderHandle folder = open_deepest_folder(ctx.config.target_folder);
  uint64_t free_bytes = 0;
  const bool told = folder != NO_FOLDER && folder_free_bytes(folder, &free_bytes);
  folder_close(folder);
  if (!told || listed.bytes <= free_bytes) return true;
  char needed[32], free_text[32];
  show_size(listed.bytes, true, needed);
  show_size(free_bytes, false, free_text);
  char shown[SHOWN_PER_BYTE * PATH_CAPACITY];
  static_cast<void>(copy_shown(shown, sizeof shown, ctx.config.target_folder));
  fprintf(stderr, NOT_ENOUGH_SPACE_FORMAT, ctx.config.program, shown, needed, free_text);
  ctx.result = RESULT_FAILED;
  return false;
}
