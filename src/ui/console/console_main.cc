// The console stub's entry point.
#include <csignal>
#include <cstdio>

#include "platform/posix/process_arguments.h"
#include "session/process_result.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "startup/command_line.h"
#include "startup/stub_main.h"
#include "ui/console/console_options.h"
#include "ui/console/console_texts.h"
#include "ui/console/temp_folder.h"

namespace {

RunContext context;

// An unzip run of a self-extractor made for a temporary folder, unless -d
// names a folder of the user's own.
bool wants_temp_folder(int argc, char** argv) {
  const Configuration& config = context.config;
  if (!(sfx_header().flags & SFX_TEMP_FOLDER) || config.given_folder || config.help || config.run_mode != RUN_UNZIP)
    return false;
  for (int i = 1; i < argc; ++i)
    if (has_info_request(argv[i])) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails (EFBIG) and is reported as one,
  // rather than the signal ending the program without a word.
  signal(SIGXFSZ, SIG_IGN);
  argc = take_console_options(context, argc, argv);
  set_message_name(context.config.program);
  set_process_arguments(argc, argv);
  if (const char* why = locate_own_file()) {
    fprintf(stderr, OWN_FILE_NOT_FOUND_FORMAT, context.config.program, why);
    return RESULT_FAILED;
  }
  if (wants_temp_folder(argc, argv)) unpack_in_temp_folder(context);
  start_from_command_line(context);
}
