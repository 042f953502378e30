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
#include "session/escape.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "ui/console/command_target.h"

namespace {

constexpr char SHELL[] = "/bin/sh";
// The arguments follow the command as separate words, never split again.
constexpr char ARGUMENTS_SUFFIX[] = " \"$@\"";

int cannot_run(const RunContext& ctx, const char* what, const char* where) {
  fprintf(stderr, "%s: %s %s: %s\n", ctx.config.program, what, where, strerror(errno));
  return ESCAPE_FAILED_START;
}

}  // namespace

int run_command(RunContext& ctx) {
  // The unpack before it was complete.
  if (ctx.config.no_command) return 0;
  // The folder the files were written into, held since before the unpack:
  // its path may lead elsewhere by now.
  if (fchdir(command_folder()) != 0) return cannot_run(ctx, "cannot enter the folder", ctx.config.target_folder);
  char where[PATH_CAPACITY];
  if (!getcwd(where, sizeof where) || setenv(TARGET_VARIABLE, where, 1) != 0)
    return cannot_run(ctx, "cannot hand the command the folder", ctx.config.target_folder);

  const size_t length = strlen(ctx.config.run_command);
  char* script = static_cast<char*>(malloc(length + sizeof ARGUMENTS_SUFFIX));
  int count = 0;
  char** arguments = ctx.config.command_words;
  while (arguments && arguments[count]) ++count;
  char** words = static_cast<char**>(malloc((static_cast<size_t>(count) + 5) * sizeof(char*)));
  if (!script || !words) {
    errno = ENOMEM;
    return cannot_run(ctx, "cannot start", SHELL);
  }
  memcpy(script, ctx.config.run_command, length);
  memcpy(script + length, ARGUMENTS_SUFFIX, sizeof ARGUMENTS_SUFFIX);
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
  return cannot_run(ctx, "cannot start", SHELL);
}
