// The command run after a complete unpack. It takes the program's place
// (exec), so that its exit code and its signals are the program's own, as
// when a shell runs a script: Ctrl-C reaches it as the foreground process.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "resources/literals.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "session/text.h"
#include "ui/console/command_target.h"
#include "ui/console/console_options.h"
#include "ui/console/console_texts.h"

namespace {

constexpr char SHELL[] = "/bin/sh";
// The arguments are always the shell's positional parameters; a command that
// does not place them itself gets them after its last word, each one word.
constexpr char ARGUMENTS_SUFFIX[] = " \"$@\"";

// Whether the command names the positional parameters: $@ $* $# $1..$9 or
// their braced forms (${#name} is a length, not a parameter).
bool places_arguments(const char* command) {
  for (const char* p = command; (p = strchr(p, '$')) != nullptr;) {
    ++p;
    const bool braced = *p == '{';
    if (braced) ++p;
    if (*p == '@' || *p == '*' || (*p >= '1' && *p <= '9')) return true;
    if (*p == '#' && (!braced || p[1] == '}')) return true;
  }
  return false;
}

// What the command is told besides its target: where the user started the
// program, and the folder that holds the program's own file.
bool hand_over_folders(const RunContext& ctx) {
  const char* start = user_start_folder();
  if (start[0] ? setenv(USER_FOLDER_VARIABLE, start, 1) != 0 : unsetenv(USER_FOLDER_VARIABLE) != 0) return false;
  char folder[PATH_CAPACITY];
  if (!copy_text(folder, ctx.self_path)) return false;
  char* last = strrchr(folder, '/');
  if (!last) return unsetenv(ARCHIVE_FOLDER_VARIABLE) == 0;
  last[last == folder ? 1 : 0] = 0;
  return setenv(ARCHIVE_FOLDER_VARIABLE, folder, 1) == 0;
}

int cannot_run(const RunContext& ctx, const char* what, const char* where) {
  fprintf(stderr, SYSTEM_FAILURE_FORMAT, ctx.config.program, what, where, strerror(errno));
  return RESULT_FAILED;
}

}  // namespace

int run_command(RunContext& ctx) {
  // The unpack before it was complete.
  if (ctx.config.no_command) return RESULT_DONE;
  if (!kept_files_allow_command(ctx)) return RESULT_FAILED;
  // The folder the files were written into, held since before the unpack:
  // its path may lead elsewhere by now.
  if (fchdir(command_folder()) != 0) return cannot_run(ctx, CANNOT_ENTER_FOLDER, ctx.config.target_folder);
  char where[PATH_CAPACITY];
  if (!getcwd(where, sizeof where) || setenv(TARGET_VARIABLE, where, 1) != 0 || !hand_over_folders(ctx))
    return cannot_run(ctx, CANNOT_HAND_OVER_FOLDER, ctx.config.target_folder);

  const size_t length = strlen(ctx.config.run_command);
  char* script = static_cast<char*>(malloc(length + sizeof ARGUMENTS_SUFFIX));
  int count = 0;
  char** arguments = ctx.config.command_words;
  while (arguments && arguments[count]) ++count;
  char** words = static_cast<char**>(malloc((static_cast<size_t>(count) + 5) * sizeof(char*)));
  if (!script || !words) {
    errno = ENOMEM;
    return cannot_run(ctx, CANNOT_START, SHELL);
  }
  memcpy(script, ctx.config.run_command, length);
  memcpy(script + length, ARGUMENTS_SUFFIX, sizeof ARGUMENTS_SUFFIX);
  if (places_arguments(ctx.config.run_command)) script[length] = 0;
  words[0] = const_cast<char*>("sh");
  words[1] = const_cast<char*>("-c");
  words[2] = script;
  // $0: the shell's messages then name the program that ran the command.
  words[3] = const_cast<char*>(ctx.config.program);
  for (int i = 0; i < count; ++i) words[4 + i] = arguments[i];
  words[4 + count] = nullptr;

  // The command starts with the dispositions the program was given.
  signal(SIGXFSZ, SIG_DFL);
  fflush(stdout);
  fflush(stderr);
  execv(SHELL, words);
  free(script);
  free(words);
  return cannot_run(ctx, CANNOT_START, SHELL);
}
