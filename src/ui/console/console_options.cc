#include "ui/console/console_options.h"

#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/shown_text.h"
#include "resources/literals.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "session/text.h"
#include "ui/console/console_texts.h"

namespace {

// More threads than this would only hold more memory and open files.
constexpr long MAX_JOBS = 64;

// The current directory the program was started in, before it moves to its
// own folder.
char start_folder[PATH_CAPACITY];

// The processors this process may run on (taskset and containers can
// allow fewer than the machine has), at most MAX_JOBS.
int processors_to_run_on() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count < 1 ? 1 : count > MAX_JOBS ? static_cast<int>(MAX_JOBS) : count;
}

[[noreturn]] void usage_error(const char* program, const char* problem, const char* word) {
  fprintf(stderr, USAGE_ERROR_FORMAT, program, problem, word);
  fprintf(stderr, USAGE_LINE_FORMAT, program, program);
  exit(RESULT_FAILED);
}

// A folder given on the command line as the target, with a relative one
// taken from the directory the program was started in. False when it does
// not fit.
bool given_folder_path(const char* folder, char (&path)[PATH_CAPACITY]) {
  path[0] = 0;
  if (folder[0] != '/' && !(start_folder[0] && copy_text(path, start_folder) && append_text(path, "/"))) return false;
  return append_text(path, folder);
}

// Checked at once; taken as the target once the configuration is read.
void take_target(RunContext& ctx, const char* folder) {
  char path[PATH_CAPACITY];
  if (!given_folder_path(folder, path)) usage_error(ctx.config.program, FOLDER_TOO_LONG_PROBLEM, folder);
  ctx.config.given_folder = folder;
}

// The count of threads, digits alone. (Read here rather than by strtol,
// which would bring the C library's whole number scanner into the stub.)
void take_jobs(RunContext& ctx, const char* value) {
  long count = 0;
  const char* digit = value;
  for (; *digit >= '0' && *digit <= '9' && count <= MAX_JOBS; ++digit) count = count * 10 + (*digit - '0');
  if (digit == value || *digit || count < 1 || count > MAX_JOBS) {
    char problem[64];
    format_text(problem, sizeof problem, JOBS_PROBLEM_FORMAT, MAX_JOBS);
    usage_error(ctx.config.program, problem, value);
  }
  ctx.workers.count = static_cast<int>(count);
}

enum OptionId {
  HELP,
  VERSION,
  LIST,
  TEST,
  QUIET,
  VERBOSE,
  NO_PROGRESS,
  OVERWRITE,
  SKIP_EXISTING,
  ACCEPT,
  NO_EXEC,
  KEEP_TEMP,
  NO_DISK_SPACE,
  INFO,
  NOTHING,
  TARGET,
  JOBS
};

struct OptionSpec {
  char letter;  // 0: long form only
  const char* name;
  OptionId id;
  const char* value;  // what must follow, as the usage error names it; null for none
};

// Where another self-extractor's options do not clash with a meaning of ours
// they are taken with its meaning, under a second name where ours differs.
constexpr OptionSpec OPTIONS[] = {
    {'h', "help", HELP, nullptr},
    {0, "version", VERSION, nullptr},
    {'l', "list", LIST, nullptr},
    {'t', "test", TEST, nullptr},
    {0, "check", TEST, nullptr},
    {'q', "quiet", QUIET, nullptr},
    {'v', "verbose", VERBOSE, nullptr},
    {0, "noprogress", NO_PROGRESS, nullptr},
    {'o', "overwrite", OVERWRITE, nullptr},
    {'n', "skip-existing", SKIP_EXISTING, nullptr},
    {0, "accept", ACCEPT, nullptr},
    {0, "noexec", NO_EXEC, nullptr},
    {0, "keep", KEEP_TEMP, nullptr},
    {0, "keep-temp", KEEP_TEMP, nullptr},
    {0, "nodiskspace", NO_DISK_SPACE, nullptr},
    {0, "info", INFO, nullptr},
    {0, "nox11", NOTHING, nullptr},
    {'d', "target", TARGET, "a folder must follow"},
    {'j', "jobs", JOBS, "a count must follow"},
};

void apply(RunContext& ctx, OptionId id, const char* value) {
  Configuration& config = ctx.config;
  const char* program = config.program;
  switch (id) {
    case HELP:
      // What the configuration adds follows once it is read; a bare stub
      // has none.
      printf(USAGE_FORMAT, program, MAX_JOBS);
      if (sfx_header().completion == 0) exit(RESULT_DONE);
      config.help = true;
      break;
    case VERSION:
      printf(VERSION_FORMAT, TOVRIN_VERSION);
      exit(RESULT_DONE);
    case LIST:
    case TEST: {
      const RunMode mode = id == LIST ? RUN_LIST : RUN_TEST;
      if (config.run_mode != RUN_UNZIP && config.run_mode != mode)
        usage_error(program, CHOOSE_ONE_PROBLEM, LIST_AND_TEST);
      config.run_mode = mode;
      break;
    }
    case QUIET:
      config.quiet = true;
      break;
    case VERBOSE:
      config.verbose = true;
      break;
    case OVERWRITE:
      config.overwrite_chosen = true;
      config.overwrite_all = true;
      break;
    case NO_PROGRESS:
      config.no_progress = true;
      break;
    case SKIP_EXISTING:
      config.overwrite_chosen = true;
      config.keep_existing = true;
      break;
    case ACCEPT:
      config.accept_license = true;
      break;
    case NO_EXEC:
      config.no_command = true;
      break;
    case KEEP_TEMP:
      config.keep_temp_folder = true;
      break;
    case NO_DISK_SPACE:
      config.no_space_check = true;
      break;
    case INFO:
      config.info_requested = true;
      break;
    case NOTHING:
      break;
    case TARGET:
      take_target(ctx, value);
      break;
    case JOBS:
      take_jobs(ctx, value);
      break;
  }
}

// "--name" or "--name=value"; a value that must follow may be the next word.
// Returns how many words it took.
int take_long_option(RunContext& ctx, const char* word, const char* next) {
  const char* program = ctx.config.program;
  const char* equals = strchr(word, '=');
  const size_t length = equals ? static_cast<size_t>(equals - word - 2) : strlen(word + 2);
  for (const OptionSpec& spec : OPTIONS) {
    if (std::string_view(word + 2, length) != spec.name) continue;
    if (!spec.value) {
      if (equals) usage_error(program, NO_VALUE_PROBLEM, word);
      apply(ctx, spec.id, nullptr);
      return 1;
    }
    if (equals) {
      apply(ctx, spec.id, equals + 1);
      return 1;
    }
    if (!next) usage_error(program, spec.value, word);
    apply(ctx, spec.id, next);
    return 2;
  }
  usage_error(program, UNKNOWN_OPTION_PROBLEM, word);
}

// "-q", "-qo", "-dDIR", "-qd DIR": letters together, as getopt takes them;
// the one that takes a value takes the rest of the word, or the next word.
int take_short_options(RunContext& ctx, const char* word, const char* next) {
  const char* program = ctx.config.program;
  for (const char* letter = word + 1; *letter; ++letter) {
    const OptionSpec* found = nullptr;
    for (const OptionSpec& spec : OPTIONS)
      if (spec.letter && spec.letter == *letter) found = &spec;
    if (!found) {
      // "-INFO" is named whole; "-qx" by the letter it does not know.
      if (letter == word + 1) usage_error(program, UNKNOWN_OPTION_PROBLEM, word);
      const char unknown[3] = {'-', *letter, 0};
      usage_error(program, UNKNOWN_OPTION_PROBLEM, unknown);
    }
    if (!found->value) {
      apply(ctx, found->id, nullptr);
      continue;
    }
    if (letter[1]) {
      apply(ctx, found->id, letter + 1);
      return 1;
    }
    if (!next) usage_error(program, found->value, word);
    apply(ctx, found->id, next);
    return 2;
  }
  return 1;
}

// The words both stubs know: "/AUTO" and the folder behind it, "/NOAUTO"
// and "-info" (the stubs take a longer word beginning so too, /AUTOC:\x, and
// -info anywhere in a word).
// Anything else is a mistake the user should hear of, such as a folder
// typed without -d.
void check_stub_words(const char* program, char** words, int count) {
  for (int i = 0; i < count; ++i) {
    const char* word = words[i];
    if (strstr(word, "-info")) continue;
    if (word[0] == '/' && strncasecmp(word + 1, "NOAUTO", 6) == 0) continue;
    if (word[0] == '/' && strncasecmp(word + 1, "AUTO", 4) == 0) {
      if (word[5] == 0 && i + 1 < count) ++i;
      continue;
    }
    usage_error(program, UNEXPECTED_OPERAND_PROBLEM, word);
  }
}

}  // namespace

int take_console_options(RunContext& ctx, int argc, char** argv) {
  Configuration& config = ctx.config;
  if (!getcwd(start_folder, sizeof start_folder)) start_folder[0] = 0;
  const char* program = argc > 0 ? argv[0] : "sfx";
  if (const char* slash = strrchr(program, '/')) program = slash + 1;
  config.program = program;
  int i = 1;
  while (i < argc) {
    const char* word = argv[i];
    // The words of both stubs, and any word that is no option, end the
    // options: what follows is read as both stubs read their command line.
    if (word[0] != '-' || word[1] == 0 || strcmp(word, "-info") == 0 || strcmp(word, "--") == 0) break;
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    i += word[1] == '-' ? take_long_option(ctx, word, next) : take_short_options(ctx, word, next);
  }
  if (config.overwrite_all && config.keep_existing) usage_error(program, CHOOSE_ONE_PROBLEM, OVERWRITE_AND_SKIP);
  if (config.quiet && config.verbose) usage_error(program, CHOOSE_ONE_PROBLEM, QUIET_AND_VERBOSE);
  if (config.given_folder && config.run_mode != RUN_UNZIP)
    usage_error(program, CHOOSE_ONE_PROBLEM, TARGET_AND_NO_WRITING);
  if (!ctx.workers.count) ctx.workers.count = processors_to_run_on();
  int kept = 1;
  // --info among the options is the -info word; its own word is free.
  if (config.info_requested) argv[kept++] = const_cast<char*>("-info");
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      config.command_words = argv + i + 1;
      break;
    }
    argv[kept++] = argv[i];
  }
  check_stub_words(program, argv + 1, kept - 1);
  // The command's words stay where they are, behind the stub's; kept is at
  // most the index of "--".
  argv[kept] = nullptr;
  return kept;
}

bool folder_from_start(char* folder, size_t capacity) {
  if (folder[0] == '/' || !start_folder[0]) return true;
  char path[PATH_CAPACITY];
  memcpy(path, start_folder, sizeof path);
  if ((folder[0] && !append_text(path, "/")) || !append_text(path, folder)) return false;
  return copy_text(folder, capacity, path);
}

void apply_console_options(RunContext& ctx) {
  Configuration& config = ctx.config;
  // The header's flag has set overwrite_all since.
  if (config.overwrite_chosen) config.overwrite_all = !config.keep_existing;
  if (config.given_folder) {
    // Checked as it was taken: it fits.
    if (!given_folder_path(config.given_folder, config.target_folder)) config.target_folder[0] = 0;
    config.auto_mode = true;
  }
}

bool show_requested_help(RunContext& ctx) {
  if (!ctx.config.help) return false;
  const uint32_t flags = sfx_header().flags;
  if (ctx.config.license) printf(HELP_LICENSE_TEXT);
  if (flags & SFX_TEMP_FOLDER) printf(HELP_TEMP_FOLDER_TEXT);
  if (ctx.config.run_command) {
    printf(HELP_COMMAND_FORMAT, TARGET_VARIABLE, USER_FOLDER_VARIABLE, ARCHIVE_FOLDER_VARIABLE);
    // Shown as names are: a control or a character that turns the line
    // would show another command than the one that runs.
    put_shown(stdout, ctx.config.run_command, false);
    printf(HELP_ARGUMENTS_TEXT);
  }
  return true;
}

void take_temp_target(RunContext& ctx, const char* folder) { take_target(ctx, folder); }

const char* user_start_folder() { return start_folder; }
