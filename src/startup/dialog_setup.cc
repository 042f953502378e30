/*
 * Prepares the introduction text and the folder first offered, before the main dialog or the
 * console shows them.
 */
#include "startup/dialog_setup.h"

#include <cstring>

#include "extract/entry_output.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/run_context.h"
#include "startup/default_folder.h"

namespace {

constexpr size_t INTRO_NAME_LIMIT = 24;

}  // namespace

void format_intro_text(RunContext& ctx, char* buffer, size_t capacity) {
  const char* name = file_name_part(ctx.self_path);
  format_message(buffer, capacity, ctx.messages, MSG_INTRO,
                 strlen(name) <= INTRO_NAME_LIMIT ? name : message_text(ctx.messages, MSG_THIS_FILE));
}

void offer_target_folder(RunContext& ctx) {
  if (!ctx.config.target_folder[0]) {
    // A false return leaves the folder empty.
    choose_default_folder(ctx, ctx.config.target_folder);
  } else if (memcmp(ctx.config.target_folder, CURRENT_FOLDER_MARK, sizeof CURRENT_FOLDER_MARK) == 0) {
    current_folder(ctx.config.target_folder, PATH_CAPACITY);
  }
}
