// The process side of the seam for the console stub.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/process_arguments.h"

namespace {

const char* command_line = "";

// Words with blanks are quoted, as a Windows command line would carry them.
bool needs_quotes(const char* word) { return !*word || strchr(word, ' '); }

}  // namespace

// The line is allocated, not a std::string: the stub links no C++ runtime.
void set_process_arguments(int argc, char** argv) {
  static const char* const unnamed[] = {"sfx"};
  const char* const* words = argc > 0 ? argv : unnamed;
  const int count = argc > 0 ? argc : 1;
  size_t length = 1;
  for (int i = 0; i < count; ++i) length += strlen(words[i]) + 3;  // two quotes, one blank
  char* line = static_cast<char*>(allocate_zeroed(length));
  if (!line) end_process(2);  // no memory for its own arguments: an error, as any other
  char* out = line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) *out++ = ' ';
    const bool quoted = needs_quotes(words[i]);
    if (quoted) *out++ = '"';
    const size_t n = strlen(words[i]);
    memcpy(out, words[i], n);
    out += n;
    if (quoted) *out++ = '"';
  }
  command_line = line;
}

const char* process_command_line() { return command_line; }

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
