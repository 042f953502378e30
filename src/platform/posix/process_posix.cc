// The process side of the seam for the console stub.
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/process_arguments.h"

namespace {

const char* command_line = "";
const char* called_as = nullptr;  // argv[0]

// Found before the program moves to its own folder, where a relative path
// the program was started by would lead elsewhere.
char own_file[PATH_MAX];
char not_found_reason[3 * PATH_MAX];
// As execvp searches where PATH is not set.
constexpr char DEFAULT_SEARCH_PATH[] = "/bin:/usr/bin";

// Takes `path` as the own file when it leads to a regular file, as execve
// takes; errno says why not.
bool take_own_file(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;  // what execve says of a folder
    return false;
  }
  if (realpath(path, own_file)) return true;
  own_file[0] = 0;
  return false;
}

// The first folder of PATH that holds an executable `name`, as execvp finds
// it; an empty entry is the current directory.
bool take_from_search_path(const char* name) {
  const char* search = getenv("PATH");
  if (!search) search = DEFAULT_SEARCH_PATH;
  const size_t name_length = strlen(name);
  for (const char* folder = search;;) {
    const char* end = strchrnul(folder, ':');
    const size_t length = static_cast<size_t>(end - folder);
    char candidate[PATH_MAX];
    if (length + 1 + name_length < sizeof candidate) {
      memcpy(candidate, folder, length);
      size_t at = length;
      if (length > 0) candidate[at++] = '/';
      memcpy(candidate + at, name, name_length + 1);
      if (access(candidate, X_OK) == 0 && take_own_file(candidate)) return true;
    }
    if (!*end) return false;
    folder = end + 1;
  }
}

// Adds to the reasons given before, if any.
void add_reason(const char* what, const char* separator, const char* detail) {
  const size_t used = strlen(not_found_reason);
  format_text(not_found_reason + used, sizeof not_found_reason - used, "%s%s%s%s", used ? "; " : "", what, separator,
              detail);
}

// Words with blanks are quoted, as a Windows command line would carry them.
bool needs_quotes(const char* word) { return !*word || strchr(word, ' '); }

}  // namespace

// The line is allocated, not a std::string: the stub links no C++ runtime.
void set_process_arguments(int argc, char** argv) {
  if (argc > 0) called_as = argv[0];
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

// /proc/self/exe is the file the system runs. Without /proc (a container, an
// initramfs, a chroot) the path given to execve, which the kernel hands on
// in the auxiliary vector, then argv[0] as execvp would have searched for it.
const char* locate_own_file() {
  if (take_own_file("/proc/self/exe")) return nullptr;
  const char* why = strerror(errno);
  not_found_reason[0] = 0;
  if (access("/proc/self", F_OK) != 0) {
    add_reason("/proc is not mounted", "", "");
  } else {
    add_reason("/proc/self/exe", ": ", why);
  }
  const char* given = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (given) {
    if (take_own_file(given)) return nullptr;
    add_reason(given, ": ", strerror(errno));
  }
  if (!called_as || !*called_as || (given && strcmp(called_as, given) == 0)) return not_found_reason;
  if (strchr(called_as, '/')) {
    if (take_own_file(called_as)) return nullptr;
    add_reason(called_as, ": ", strerror(errno));
  } else if (take_from_search_path(called_as)) {
    return nullptr;
  } else {
    add_reason("PATH does not lead to ", "", called_as);
  }
  return not_found_reason;
}

bool module_path(char* buffer, uint32_t capacity) {
  const size_t length = strlen(own_file);
  if (length == 0 || length >= capacity) return false;
  memcpy(buffer, own_file, length + 1);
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
