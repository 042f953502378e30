#include "startup/command_line.h"

#include <cstring>

#include "resources/messages.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/text.h"

namespace {

constexpr char INFO_REQUEST[] = "-info";
constexpr char ACCEPT_WORD[] = "ACCEPT";
constexpr unsigned char FOLD_BIT = 0x20;

// The first "-" or "/" of the tail, or its end.
char* first_switch(char* tail) {
  while (*tail && *tail != '-' && *tail != '/') ++tail;
  return tail;
}

}  // namespace

const char* command_line_tail(const char* line) {
  if (!*line) return line;
  char terminator = line[0] == '"' ? '"' : ' ';
  const char* p = line + 1;
  while (*p && *p != terminator) ++p;
  if (*p) ++p;
  return p;
}

const char* split_command_arguments(char* tail) {
  for (char* p = tail; *p; ++p) {
    if (p[0] == '-' && p[1] == '-' && (p == tail || p[-1] == ' ') && (p[2] == ' ' || !p[2])) {
      // The blank in front belongs to neither part.
      (p == tail ? p[0] : p[-1]) = 0;
      return p[2] ? p + 3 : p + 2;
    }
  }
  return nullptr;
}

bool has_info_request(const char* tail) {
  const size_t length = sizeof INFO_REQUEST - 1;
  for (; *tail; ++tail)
    if (strncmp(tail, INFO_REQUEST, length) == 0) return true;
  return false;
}

void parse_command_line(RunContext& ctx, char* tail) {
  const char* auto_word = message_text(ctx.messages, MSG_WORD_AUTO);
  const char* noauto_word = message_text(ctx.messages, MSG_WORD_NOAUTO);
  size_t shortest = strlen(auto_word) < strlen(noauto_word) ? strlen(auto_word) : strlen(noauto_word);
  const size_t accept_length = sizeof ACCEPT_WORD - 1;
  char* text;
  for (;;) {
    char* p = first_switch(tail);
    if (!*p) return;
    text = p + 1;
    if (strlen(text) < shortest) return;

    // Folding clears bit 5 of every byte of the word: letters become
    // capitals, and other bytes change too (a colon becomes 0x1A).
    for (char* q = text; *q && *q != ' '; ++q) *q = static_cast<char>(static_cast<unsigned char>(*q) & ~FOLD_BIT);

    if (strncmp(text, ACCEPT_WORD, accept_length) != 0) break;
    ctx.config.accept_license = true;
    tail = text + accept_length;
  }
  if (strncmp(text, noauto_word, strlen(noauto_word)) == 0) {
    ctx.config.auto_mode = false;
    return;
  }
  if (strncmp(text, auto_word, strlen(auto_word)) != 0) return;
  ctx.config.auto_mode = true;

  char* folder = text + strlen(auto_word);
  while (*folder == ' ') ++folder;
  if (!*folder) return;
  bool quoted = *folder == '"';
  if (quoted) ++folder;
  if (quoted) {
    char* closing = strchr(folder, '"');
    if (closing) *closing = 0;
  }
  // A folder that does not fit is refused rather than cut: a cut path would
  // name some other folder.
  if (!copy_text(ctx.config.target_folder, folder))
    fatal_report(ctx, message_text(ctx.messages, MSG_BAD_FOLDER_ARGUMENT));
  ctx.config.folder_from_command_line = true;
}
