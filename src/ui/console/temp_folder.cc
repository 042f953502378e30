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
#include <initializer_list>

#include "session/process_result.h"
#include "session/run_context.h"
#include "session/text.h"
#include "ui/console/command_target.h"
#include "ui/console/console_options.h"
#include "ui/console/console_texts.h"

namespace {

constexpr char DEFAULT_TEMP_ROOT[] = "/tmp";
constexpr char TEMP_NAME_PATTERN[] = "/sfx.XXXXXX";
// The child runs in a process group of its own, which the terminal's keys
// reach when it is in the foreground; whatever the program is sent is
// passed on to that group: the command and all it started.
constexpr int FORWARDED_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// How long a command's processes get to end after a signal, before the
// folder they run in is removed.
constexpr int GROUP_END_WAIT_MS = 5000;
constexpr int GROUP_END_POLL_MS = 10;

volatile sig_atomic_t child_group = 0;
volatile sig_atomic_t signal_forwarded = 0;

void forward(int signal_number) {
  if (child_group > 0) {
    kill(-child_group, signal_number);
    signal_forwarded = 1;
  }
}

// The terminal whose foreground the program is, or -1: a program run in the
// background leaves the terminal alone.
int foreground_terminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
  return -1;
}

// As a shell hands the terminal to a job; from the background that needs
// SIGTTOU held back.
void hand_terminal(int terminal, pid_t group) {
  if (terminal < 0) return;
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop, &previous);
  tcsetpgrp(terminal, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Waits until the child has ended, stopping with it when it stops (Ctrl-Z)
// and going on with it again. Leaves the ended child unreaped.
void wait_for_end(pid_t child, int terminal) {
  for (;;) {
    siginfo_t seen = {};
    if (waitid(P_PID, static_cast<id_t>(child), &seen, WEXITED | WSTOPPED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (seen.si_code != CLD_STOPPED) return;
    waitid(P_PID, static_cast<id_t>(child), &seen, WSTOPPED);
    hand_terminal(terminal, getpgrp());
    raise(SIGTSTP);
    hand_terminal(terminal, child);
    kill(-child, SIGCONT);
  }
}

// After a signal, the command's other processes may still be cleaning up in
// the folder.
void wait_for_group_end(pid_t group) {
  for (int waited = 0; waited < GROUP_END_WAIT_MS && kill(-group, 0) == 0; waited += GROUP_END_POLL_MS)
    usleep(GROUP_END_POLL_MS * 1000);
}

[[noreturn]] void fail(const char* program, const char* what, const char* where) {
  fprintf(stderr, SYSTEM_FAILURE_FORMAT, program, what, where, strerror(errno));
  exit(RESULT_FAILED);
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

// Whether the open folder holds nothing; read through a copy, and read
// again from the start after.
bool is_empty(int folder) {
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!listing) {
    if (copy >= 0) close(copy);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(listing))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) empty = false;
  rewinddir(listing);
  closedir(listing);
  return empty;
}

// The folder just made, opened once: from here on it is reached through the
// descriptor alone. Under a $TMPDIR that others can write without the sticky
// bit the name may lead to their folder or link by now; such a name is left
// alone.
int open_made_folder(const char* program, const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) fail(program, CANNOT_OPEN_TEMP_FOLDER, path);
  struct stat st;
  if (fstat(folder, &st) != 0) fail(program, CANNOT_OPEN_TEMP_FOLDER, path);
  if (st.st_uid != geteuid() || (st.st_mode & 07777) != S_IRWXU) {
    fprintf(stderr, TEMP_FOLDER_REPLACED_FORMAT, program, path);
    exit(RESULT_FAILED);
  }
  return folder;
}

// Empties the folder through its descriptor, which it closes. Its own name
// can only be removed by name: that is done while the name still leads to
// the folder emptied. A name that is gone (the command may remove its own
// folder) needs nothing.
void remove_folder(const char* program, int folder, const char* path) {
  struct stat held, named;
  const bool known = fstat(folder, &held) == 0;
  fchmod(folder, S_IRWXU);
  const bool emptied = empty_folder(folder);
  const bool found = lstat(path, &named) == 0;
  if (!found && errno == ENOENT) return;
  if (!known || !found || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    fprintf(stderr, TEMP_FOLDER_RENAMED_FORMAT, program, path);
  } else if (!(rmdir(path) == 0 && emptied)) {
    fprintf(stderr, TEMP_FOLDER_LEFT_FORMAT, program, path);
  }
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

void unpack_in_temp_folder(RunContext& ctx) {
  const char* program = ctx.config.program;
  const char* root = getenv("TMPDIR");
  if (!root || !*root) root = DEFAULT_TEMP_ROOT;
  // The child's target.
  static char path[PATH_CAPACITY];
  if (!copy_text(path, root) || !append_text(path, TEMP_NAME_PATTERN)) {
    errno = ENAMETOOLONG;
    fail(program, CANNOT_MAKE_TEMP_FOLDER_IN, root);
  }
  // The command is told the folder's path: nobody else may be able to lead
  // it elsewhere.
  if (!ctx.config.no_command && !temp_root_closed(ctx, root)) exit(RESULT_FAILED);
  // Made with mode 0700: nobody else can look in or put anything there.
  if (!mkdtemp(path)) fail(program, CANNOT_MAKE_TEMP_FOLDER_IN, root);
  const int folder = open_made_folder(program, path);
  take_temp_target(ctx, path);
  hold_temp_folder(folder);

  // Signals wait until the parent is ready to forward them.
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : FORWARDED_SIGNALS) sigaddset(&handled, s);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  const int terminal = foreground_terminal();
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    hand_terminal(terminal, getpid());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  if (child < 0) {
    const int reason = errno;
    remove_folder(program, folder, path);
    errno = reason;
    fail(program, CANNOT_START_UNPACKING_FOR, path);
  }
  // Both set the group, so that it exists whichever runs first.
  setpgid(child, child);
  child_group = child;
  struct sigaction forwarding = {};
  forwarding.sa_handler = forward;
  for (int s : FORWARDED_SIGNALS) sigaction(s, &forwarding, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  wait_for_end(child, terminal);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) || signal_forwarded) wait_for_group_end(child);
  hand_terminal(terminal, getpgrp());
  // Without the command, the unpacked files are what the user came for;
  // an empty folder (a licence declined: nothing unpacked) is not.
  if ((ctx.config.keep_temp_folder || ctx.config.no_command) && !is_empty(folder)) {
    fprintf(stderr, FILES_KEPT_IN_FORMAT, path);
    close(folder);
  } else {
    remove_folder(program, folder, path);
  }
  end_like(status);
}
