// The console stub's message boxes: a line "program: text" on stderr, and for
// a question the answer as the first letter of a button, read from standard
// input (the terminal, or whatever a script pipes in).
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/console_input.h"
#include "platform/posix/process_arguments.h"
#include "platform/posix/shown_text.h"
#include "platform/posix/terminal_line.h"

namespace {

const char* message_name_text = "sfx";

struct Choice {
  char letter;
  int answer;
};

struct ButtonSet {
  const char* prompt;
  Choice choices[3];
  // Also "[A]ll" and "[N]one", as unzip asks: the capital letters or the
  // words.
  bool for_all;
};

constexpr ButtonSet BUTTON_SETS[] = {
    {nullptr, {{'o', ANSWER_OK}}, false},
    {"[o]k/[c]ancel", {{'o', ANSWER_OK}, {'c', ANSWER_CANCEL}}, false},
    {"[a]bort/[r]etry/[i]gnore", {{'a', ANSWER_ABORT}, {'r', ANSWER_RETRY}, {'i', ANSWER_IGNORE}}, false},
    {"[y]es/[n]o/[A]ll/[N]one/[c]ancel", {{'y', ANSWER_YES}, {'n', ANSWER_NO}, {'c', ANSWER_CANCEL}}, true},
    {"[y]es/[n]o", {{'y', ANSWER_YES}, {'n', ANSWER_NO}}, false},
};

}  // namespace

void set_message_name(const char* name) { message_name_text = name; }

// The caption is the Windows stub's; a terminal line names the program.
int message_box(WindowHandle, const char* text, const char*, unsigned type) {
  // A box takes the place of a progress line drawn on the terminal.
  terminal_line_clear();
  // Texts hold names from the archive.
  fprintf(stderr, "%s: ", message_name_text);
  put_shown(stderr, text, true);
  fputc('\n', stderr);
  unsigned buttons = type & 0xF;
  if (buttons >= sizeof BUTTON_SETS / sizeof BUTTON_SETS[0]) buttons = 0;
  const ButtonSet& set = BUTTON_SETS[buttons];
  if (!set.prompt) return ANSWER_OK;
  for (;;) {
    char prompt[64];
    format_text(prompt, sizeof prompt, "%s? ", set.prompt);
    char line[64];
    bool too_long;
    if (!read_answer(prompt, line, sizeof line, too_long)) return ANSWER_NONE;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (set.for_all && (strcmp(p, "A") == 0 || strcasecmp(p, "all") == 0)) return ANSWER_YES_TO_ALL;
    if (set.for_all && (strcmp(p, "N") == 0 || strcasecmp(p, "none") == 0)) return ANSWER_NO_TO_ALL;
    char letter = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    for (const Choice& c : set.choices)
      if (c.letter && c.letter == letter) return c.answer;
  }
}
