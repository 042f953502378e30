#include "ui/console/console_options.h"

#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "resources/literals.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "session/text.h"

namespace {

constexpr char USAGE[] = R"(usage: %s [options] [/AUTO [FOLDER] | /NOAUTO | -info] [-- ARGUMENTS...]

Unzips the archive this program carries. Without options it asks for the
folder and whether to overwrite files, as the configuration says.

  -d, --target DIR  unzip into DIR (relative to the current directory) at once,
                    without asking for a folder; like /AUTO DIR
  -l, --list        list the files, their sizes and times; write nothing
  -t, --test        decode every file and check its CRC; write nothing
  -o, --overwrite   overwrite files that are there without asking
  -n, --keep        never overwrite: files that are there are kept and counted
  -q, --quiet       no line for each file
  -j, --jobs N      decode files on N threads, 1 to %ld; by default one for
                    each processor. Encrypted archives, spanned sets, --list
                    and --test use one, and symbolic links are made in turn
  --accept          accept the licence without being shown it
  --noexec          only unzip: run no command afterwards
  --keep-temp       keep the temporary folder, and say where it is
  -h, --help        this text
  --version         the version
  /AUTO [FOLDER]    unzip at once into FOLDER or the configured folder
  /NOAUTO           ask, even when the program was made to unzip at once
  -info             the information text given when the program was made
  -- ARGUMENTS      what follows goes to the command run after unzipping,
                    word for word

Exit codes: 0 done (or nothing to do), 1 cancelled at an overwrite question
or a licence or start-up question declined, 2 an error, an abort, or a
question left unanswered at the end of input. After a command has run, its
exit code.
)";

// More threads than this would only hold more memory and open files.
constexpr long MAX_JOBS = 64;

struct Options {
  int run_mode;
  int jobs;  // 0: one for each processor
  bool quiet, overwrite, keep, target_given, help, accept, no_exec, keep_temp;
  const char* program;
  // The words after "--", for the command.
  char** arguments;
  int argument_count;
  char target[PATH_CAPACITY];
  // The current directory the program was started in, before it moves to
  // its own folder.
  char start_folder[PATH_CAPACITY];
  // The temporary folder made for the run, open; -1 when there is none.
  int temp_folder = -1;
};
Options options;

// The processors this process may run on (taskset and containers can
// allow fewer than the machine has), at most MAX_JOBS.
int processors_to_run_on() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count < 1 ? 1 : count > MAX_JOBS ? static_cast<int>(MAX_JOBS) : count;
}

[[noreturn]] void usage_error(const char* program, const char* problem, const char* word) {
  fprintf(stderr, "%s: %s %s\n", program, problem, word);
  fprintf(stderr, "usage: %s [options] [/AUTO [FOLDER] | /NOAUTO | -info]; see %s --help\n", program, program);
  exit(2);
}

// A relative folder is taken from the current directory, which the program
// leaves for its own folder as it starts.
void take_target(const char* program, const char* folder) {
  char path[PATH_CAPACITY] = {};
  bool fits = true;
  if (folder[0] != '/') {
    fits = getcwd(path, sizeof path) != nullptr && append_text(path, "/");
  }
  if (!fits || !append_text(path, folder)) usage_error(program, "the folder is too long:", folder);
  memcpy(options.target, path, sizeof path);
  options.target_given = true;
}

// The count of threads, digits alone. (Read here rather than by strtol,
// which would bring the C library's whole number scanner into the stub.)
void take_jobs(const char* program, const char* value) {
  long count = 0;
  const char* digit = value;
  for (; *digit >= '0' && *digit <= '9' && count <= MAX_JOBS; ++digit) count = count * 10 + (*digit - '0');
  if (digit == value || *digit || count < 1 || count > MAX_JOBS) {
    char problem[64];
    format_text(problem, sizeof problem, "--jobs takes a count from 1 to %ld, not", MAX_JOBS);
    usage_error(program, problem, value);
  }
  options.jobs = static_cast<int>(count);
}

enum OptionId { HELP, VERSION, LIST, TEST, QUIET, OVERWRITE, KEEP, ACCEPT, NO_EXEC, KEEP_TEMP, TARGET, JOBS };

struct OptionSpec {
  char letter;  // 0: long form only
  const char* name;
  OptionId id;
  const char* value;  // what must follow, as the usage error names it; null for none
};

constexpr OptionSpec OPTIONS[] = {
    {'h', "help", HELP, nullptr},
    {0, "version", VERSION, nullptr},
    {'l', "list", LIST, nullptr},
    {'t', "test", TEST, nullptr},
    {'q', "quiet", QUIET, nullptr},
    {'o', "overwrite", OVERWRITE, nullptr},
    {'n', "keep", KEEP, nullptr},
    {0, "accept", ACCEPT, nullptr},
    {0, "noexec", NO_EXEC, nullptr},
    {0, "keep-temp", KEEP_TEMP, nullptr},
    {'d', "target", TARGET, "a folder must follow"},
    {'j', "jobs", JOBS, "a count must follow"},
};

void apply(const char* program, OptionId id, const char* value) {
  switch (id) {
    case HELP:
      // What the configuration adds follows once it is read; a bare stub
      // has none.
      printf(USAGE, program, MAX_JOBS);
      if (sfx_header().completion == 0) exit(0);
      options.help = true;
      break;
    case VERSION:
      printf("Tovrin Self-Extractor %s\n", TOVRIN_VERSION);
      exit(0);
    case LIST:
    case TEST: {
      const int mode = id == LIST ? RUN_LIST : RUN_TEST;
      if (options.run_mode != RUN_UNZIP && options.run_mode != mode)
        usage_error(program, "choose one of", "--list and --test");
      options.run_mode = mode;
      break;
    }
    case QUIET:
      options.quiet = true;
      break;
    case OVERWRITE:
      options.overwrite = true;
      break;
    case KEEP:
      options.keep = true;
      break;
    case ACCEPT:
      options.accept = true;
      break;
    case NO_EXEC:
      options.no_exec = true;
      break;
    case KEEP_TEMP:
      options.keep_temp = true;
      break;
    case TARGET:
      take_target(program, value);
      break;
    case JOBS:
      take_jobs(program, value);
      break;
  }
}

// "--name" or "--name=value"; a value that must follow may be the next word.
// Returns how many words it took.
int take_long_option(const char* program, const char* word, const char* next) {
  const char* equals = strchr(word, '=');
  const size_t length = equals ? static_cast<size_t>(equals - word - 2) : strlen(word + 2);
  for (const OptionSpec& spec : OPTIONS) {
    if (std::string_view(word + 2, length) != spec.name) continue;
    if (!spec.value) {
      if (equals) usage_error(program, "takes no value:", word);
      apply(program, spec.id, nullptr);
      return 1;
    }
    if (equals) {
      apply(program, spec.id, equals + 1);
      return 1;
    }
    if (!next) usage_error(program, spec.value, word);
    apply(program, spec.id, next);
    return 2;
  }
  usage_error(program, "unknown option", word);
}

// "-q", "-qo", "-dDIR", "-qd DIR": letters together, as getopt takes them;
// the one that takes a value takes the rest of the word, or the next word.
int take_short_options(const char* program, const char* word, const char* next) {
  for (const char* letter = word + 1; *letter; ++letter) {
    const OptionSpec* found = nullptr;
    for (const OptionSpec& spec : OPTIONS)
      if (spec.letter && spec.letter == *letter) found = &spec;
    if (!found) {
      // "-INFO" is named whole; "-qx" by the letter it does not know.
      if (letter == word + 1) usage_error(program, "unknown option", word);
      const char unknown[3] = {'-', *letter, 0};
      usage_error(program, "unknown option", unknown);
    }
    if (!found->value) {
      apply(program, found->id, nullptr);
      continue;
    }
    if (letter[1]) {
      apply(program, found->id, letter + 1);
      return 1;
    }
    if (!next) usage_error(program, found->value, word);
    apply(program, found->id, next);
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
    usage_error(program, "unexpected operand (to unzip into it, give -d before it):", word);
  }
}

}  // namespace

int take_console_options(int argc, char** argv) {
  if (!getcwd(options.start_folder, sizeof options.start_folder)) options.start_folder[0] = 0;
  const char* program = argc > 0 ? argv[0] : "sfx";
  if (const char* slash = strrchr(program, '/')) program = slash + 1;
  options.program = program;
  int i = 1;
  while (i < argc) {
    const char* word = argv[i];
    // The words of both stubs, and any word that is no option, end the
    // options: what follows is read as both stubs read their command line.
    if (word[0] != '-' || word[1] == 0 || strcmp(word, "-info") == 0 || strcmp(word, "--") == 0) break;
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    i += word[1] == '-' ? take_long_option(program, word, next) : take_short_options(program, word, next);
  }
  if (options.overwrite && options.keep) usage_error(program, "choose one of", "--overwrite and --keep");
  if (options.target_given && options.run_mode != RUN_UNZIP)
    usage_error(program, "choose one of", "--target and --list or --test, which write nothing");
  int kept = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      options.arguments = argv + i + 1;
      options.argument_count = argc - i - 1;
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
  if (folder[0] == '/' || !options.start_folder[0]) return true;
  char path[PATH_CAPACITY];
  memcpy(path, options.start_folder, sizeof path);
  if ((folder[0] && !append_text(path, "/")) || !append_text(path, folder)) return false;
  return copy_text(folder, capacity, path);
}

void apply_console_options(RunContext& ctx) {
  ctx.config.run_mode = options.run_mode;
  if (options.overwrite) ctx.config.overwrite_all = 1;
  if (options.keep) {
    ctx.config.overwrite_all = 0;
    ctx.config.keep_existing = 1;
  }
  if (options.target_given) {
    memcpy(ctx.config.target_folder, options.target, sizeof ctx.config.target_folder);
    ctx.config.auto_mode = 1;
  }
  ctx.workers.count = options.jobs ? options.jobs : processors_to_run_on();
}

bool console_quiet() { return options.quiet; }

bool console_accepts_license() { return options.accept; }
bool console_runs_no_command() { return options.no_exec; }
bool console_keeps_temp_folder() { return options.keep_temp; }
bool console_target_given() { return options.target_given; }
bool console_unzips() { return options.run_mode == RUN_UNZIP; }
bool console_help_requested() { return options.help; }
const char* console_program() { return options.program; }
char** console_command_arguments(int& count) {
  count = options.argument_count;
  return options.arguments;
}

bool show_requested_help(RunContext& ctx) {
  if (!options.help) return false;
  const uint32_t flags = sfx_header().flags;
  if (ctx.config.license) printf("\nThis program asks to accept a licence before it unzips.\n");
  if (flags & SFX_TEMP_FOLDER)
    printf("\nIt unzips into a new temporary folder under $TMPDIR (else /tmp), removed after\nthe command.\n");
  if (ctx.config.run_command)
    printf(
        "\nAfter unzipping it runs, through /bin/sh in the folder it unzipped into, with\n%s set to that folder's "
        "path:\n  %s\n",
        TARGET_VARIABLE, ctx.config.run_command);
  return true;
}

void take_temp_target(const char* folder, int descriptor) {
  take_target(options.program, folder);
  options.temp_folder = descriptor;
}

int console_temp_folder() { return options.temp_folder; }

bool console_overwrite_chosen() { return options.overwrite || options.keep; }
