#include "ui/console/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/escape.h"
#include "session/run_context.h"
#include "session/text.h"
#include "ui/console/console_options.h"

namespace {

constexpr char DEFAULT_TEMP_ROOT[] = "/tmp";
constexpr char TEMP_NAME_PATTERN[] = "/sfx.XXXXXX";
constexpr int FORWARDED_SIGNALS[] = {SIGTERM, SIGHUP};
// Like a shell waiting for a command: the terminal's keys reach the child,
// which is in the same foreground process group.
constexpr int IGNORED_SIGNALS[] = {SIGINT, SIGQUIT};

volatile pid_t child_process = 0;

void forward(int signal_number) {
  if (child_process > 0) kill(child_process, signal_number);
}

[[noreturn]] void fail(const char* what, const char* where) {
  fprintf(stderr, "%s: %s %s: %s\n", console_program(), what, where, strerror(errno));
  exit(ESCAPE_FAILED_START);
}

// Empties the open folder `folder`, which it closes, never following a link:
// a link is removed as a link, and every folder is opened without following
// one. A folder unpacked without write permission is given it first.
bool empty_folder(int folder) {
  DIR* listing = fdopendir(folder);
  if (!listing) {
    close(folder);
    return false;
  }
  bool emptied = true;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (unlinkat(dirfd(listing), name, 0) == 0) continue;
    const int inner = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
      emptied = false;
      continue;
    }
    fchmod(inner, S_IRWXU);
    emptied = empty_folder(inner) && emptied;
    emptied = unlinkat(dirfd(listing), name, AT_REMOVEDIR) == 0 && emptied;
  }
  closedir(listing);
  return emptied;
}

bool remove_folder(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno == ENOENT;
  fchmod(folder, S_IRWXU);
  const bool emptied = empty_folder(folder);
  return rmdir(path) == 0 && emptied;
}

// Ends as the child ended: with its exit code, or by its signal.
[[noreturn]] void end_like(int status) {
  if (WIFEXITED(status)) exit(WEXITSTATUS(status));
  const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : SIGTERM;
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  exit(128 + signal_number);
}

}  // namespace

void unpack_in_temp_folder() {
  const char* root = getenv("TMPDIR");
  if (!root || !*root) root = DEFAULT_TEMP_ROOT;
  char path[PATH_CAPACITY] = {};
  if (!copy_text(path, root) || !append_text(path, TEMP_NAME_PATTERN)) {
    errno = ENAMETOOLONG;
    fail("cannot make a temporary folder in", root);
  }
  // Made with mode 0700: nobody else can look in or put anything there.
  if (!mkdtemp(path)) fail("cannot make a temporary folder in", root);
  take_temp_target(path);

  // Signals wait until the parent is ready to forward them.
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : FORWARDED_SIGNALS) sigaddset(&handled, s);
  for (int s : IGNORED_SIGNALS) sigaddset(&handled, s);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  if (child < 0) {
    rmdir(path);
    fail("cannot start the unpacking process for", path);
  }
  child_process = child;
  for (int s : IGNORED_SIGNALS) signal(s, SIG_IGN);
  struct sigaction forwarding = {};
  forwarding.sa_handler = forward;
  for (int s : FORWARDED_SIGNALS) sigaction(s, &forwarding, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  // The child is reaped only once nothing is forwarded to it any more, so
  // that no signal can reach another process that takes its number.
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  child_process = 0;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (console_keeps_temp_folder()) {
    fprintf(stderr, "The files are kept in %s\n", path);
  } else if (!remove_folder(path)) {
    fprintf(stderr, "%s: could not remove all of the temporary folder %s\n", console_program(), path);
  }
  end_like(status);
}
