// The process side of the seam for the console stub.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/process_arguments.h"

namespace {

std::string command_line;

// Words with blanks are quoted, as a Windows command line would carry them.
std::string quote_if_needed(const char* word) {
  if (*word && !strchr(word, ' ')) return word;
  return std::string("\"") + word + "\"";
}

}  // namespace

void set_process_arguments(int argc, char** argv) {
  command_line = quote_if_needed(argc > 0 ? argv[0] : "sfx");
  for (int i = 1; i < argc; ++i) {
    command_line += ' ';
    command_line += quote_if_needed(argv[i]);
  }
}

const char* process_command_line() { return command_line.c_str(); }

void end_process(int exit_code) { exit(exit_code); }

bool module_path(char* buffer, uint32_t capacity) {
  ssize_t n = readlink("/proc/self/exe", buffer, capacity - 1);
  if (n <= 0 || static_cast<uint32_t>(n) >= capacity - 1) return false;
  buffer[n] = 0;
  return true;
}

bool set_current_folder(const char* path) { return chdir(path[0] ? path : "/") == 0; }

void suppress_system_error_boxes() {}

// Linux file names have one form; nothing to resolve.
void resolve_long_name(char*) {}

uint32_t environment_value(const char* name, char* buffer, uint32_t capacity) {
  const char* value = getenv(name);
  size_t length = value ? strlen(value) : 0;
  if (!value || length >= capacity) return 0;
  memcpy(buffer, value, length + 1);
  return static_cast<uint32_t>(length);
}

// Linux has no Windows folder.
uint32_t windows_folder(char*, uint32_t) { return 0; }

uint32_t current_folder(char* buffer, uint32_t capacity) {
  if (!getcwd(buffer, capacity)) return 0;
  return static_cast<uint32_t>(strlen(buffer));
}

// The console's texts are single-byte.
const char* next_character(const char* text) { return *text ? text + 1 : text; }
