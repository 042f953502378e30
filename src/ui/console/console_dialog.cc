// The console's stand-in for the main dialog: the intro line, the folder
// question, then the extraction.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "resources/messages.h"
#include "startup/run_context.h"
#include "ui/console/console_front_end.h"
#include "ui/front_end.h"

namespace {

constexpr size_t INTRO_NAME_LIMIT = 24;

const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path + (*path ? 1 : 0); *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Asks for the folder on the terminal; an empty answer keeps the default.
// False when nobody answers.
bool ask_for_folder(RunContext& ctx) {
  fprintf(stderr, "%s [%s]: ", message_text(ctx, MSG_BROWSE_TITLE), ctx.target_folder);
  fflush(stderr);
  char line[PATH_CAPACITY + 2];
  if (!fgets(line, sizeof line, stdin)) {
    fputc('\n', stderr);
    return false;
  }
  size_t length = strcspn(line, "\r\n");
  if (line[length] == 0 && length == sizeof line - 1) return false;  // longer than a path can be
  line[length] = 0;
  if (length > 0) memcpy(ctx.target_folder, line, length + 1);
  return true;
}

}  // namespace

void register_front_end_classes(RunContext&) {}

void run_main_dialog(RunContext& ctx) {
  const char* name = file_name_of(ctx.self_path);
  char intro[300];
  format_text(intro, sizeof intro, message_text(ctx, MSG_INTRO),
              strlen(name) <= INTRO_NAME_LIMIT ? name : message_text(ctx, MSG_THIS_FILE));
  fprintf(stderr, "%s\n", intro);
  if (!ctx.auto_mode && !ask_for_folder(ctx)) return;
}
