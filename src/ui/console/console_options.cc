#include "ui/console/console_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

struct Options {
  int run_mode;
  bool quiet, overwrite, keep, target_given, help, accept, no_exec, keep_temp;
  const char* program;
  // The words after "--", for the command.
  char** arguments;
  int argument_count;
  char target[PATH_CAPACITY];
  // The current directory the program was started in, before it moves to
  // its own folder.
  char start_folder[PATH_CAPACITY];
};
Options options;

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

}  // namespace

int take_console_options(int argc, char** argv) {
  if (!getcwd(options.start_folder, sizeof options.start_folder)) options.start_folder[0] = 0;
  const char* program = argc > 0 ? argv[0] : "sfx";
  if (const char* slash = strrchr(program, '/')) program = slash + 1;
  options.program = program;
  int kept = 1;
  int i = 1;
  for (; i < argc; ++i) {
    const char* word = argv[i];
    // The words of both stubs, and any word that is no option, end the
    // options: what follows is read as both stubs read their command line.
    if (word[0] != '-' || strcmp(word, "-info") == 0 || strcmp(word, "--") == 0) break;
    if (strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0) {
      // What the configuration adds follows once it is read; a bare stub
      // has none.
      printf(USAGE, program);
      if (sfx_header().completion == 0) exit(0);
      options.help = true;
    } else if (strcmp(word, "--version") == 0) {
      printf("Tovrin Self-Extractor %s\n", TOVRIN_VERSION);
      exit(0);
    } else if (strcmp(word, "-l") == 0 || strcmp(word, "--list") == 0) {
      options.run_mode = RUN_LIST;
    } else if (strcmp(word, "-t") == 0 || strcmp(word, "--test") == 0) {
      options.run_mode = RUN_TEST;
    } else if (strcmp(word, "-q") == 0 || strcmp(word, "--quiet") == 0) {
      options.quiet = true;
    } else if (strcmp(word, "-o") == 0 || strcmp(word, "--overwrite") == 0) {
      options.overwrite = true;
    } else if (strcmp(word, "-n") == 0 || strcmp(word, "--keep") == 0) {
      options.keep = true;
    } else if (strcmp(word, "--accept") == 0) {
      options.accept = true;
    } else if (strcmp(word, "--noexec") == 0) {
      options.no_exec = true;
    } else if (strcmp(word, "--keep-temp") == 0) {
      options.keep_temp = true;
    } else if (strcmp(word, "-d") == 0 || strcmp(word, "--target") == 0) {
      if (i + 1 >= argc) usage_error(program, "a folder must follow", word);
      take_target(program, argv[++i]);
    } else if (strncmp(word, "--target=", 9) == 0) {
      take_target(program, word + 9);
    } else {
      usage_error(program, "unknown option", word);
    }
  }
  if (options.overwrite && options.keep) usage_error(program, "choose one of", "--overwrite and --keep");
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      options.arguments = argv + i + 1;
      options.argument_count = argc - i - 1;
      break;
    }
    argv[kept++] = argv[i];
  }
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

void take_temp_target(const char* folder) { take_target(options.program, folder); }

bool console_overwrite_chosen() { return options.overwrite || options.keep; }
