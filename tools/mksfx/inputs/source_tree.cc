/*
 * Turns the operands into the entries of a new archive, sorted by stored name. gather_sources
 * stats the output first, then passes each operand to gather_operand, which picks its stored name
 * through stored_name and, for a folder, recurses through walk. Every item kept becomes a
 * SourceEntry through add, appended to the one Gathering. Once all operands are read, the entries
 * are sorted by name and any two with the same name end the run. A failure to read throws through
 * fail_on_source, so no partial list is returned.
 */
#include "inputs/source_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "archive/name_text.h"
#include "archive/zip_archive.h"

namespace {

// The state one run shares: the entries so far, and the output's stat, so that walk can skip the
// output by device and inode.
struct Gathering {
  std::vector<SourceEntry> entries;
  struct stat output {};
  bool output_exists = false;
};

[[noreturn]] void cannot_read(const std::string& path, int error) {
  fail_on_source(path, std::string("cannot read: ") + strerror(error));
}

void leave_out(const std::string& path, mode_t mode) {
  // Only what is neither a folder, a regular file nor a link gets here, so anything not a socket
  // or FIFO is reported as a device.
  const char* kind = S_ISSOCK(mode) ? "a socket" : S_ISFIFO(mode) ? "a FIFO" : "a device";
  fprintf(stderr, "mksfx: %s: left out: %s\n", shown(path).c_str(), kind);
}

std::string child_path(const std::string& folder, const std::string& name) {
  // Children of "." are named without a "./" in front, and a folder already ending in '/' gets no
  // second one: "/" and "etc" make "/etc".
  if (folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void add(Gathering& g, const std::string& name, const std::string& path, const struct stat& st, bool operand) {
  SourceEntry e;
  // A folder's name ends in '/', which the final sort relies on to put it just before its
  // contents.
  e.name = S_ISDIR(st.st_mode) ? name + "/" : name;
  e.path = path;
  // Only the type and permission bits are kept, setuid, setgid and sticky included; the mtime
  // keeps whole seconds.
  e.mode = st.st_mode & (S_IFMT | 07777);
  e.mtime = st.st_mtim.tv_sec;
  e.size = static_cast<uint64_t>(st.st_size);
  e.operand = operand;
  g.entries.push_back(std::move(e));
}

void walk(Gathering& g, const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) fail_on_source(folder, std::string("cannot read the folder: ") + strerror(errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, so errno is cleared before each call and
  // a non-zero value afterwards means failure.
  errno = 0;
  while (const dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
    errno = 0;
  }
  // Saved before closedir, which may set errno itself.
  const int error = errno;
  closedir(dir);
  if (error) fail_on_source(folder, std::string("cannot read the folder: ") + strerror(error));
  // Sorted here only so that warnings come in a steady order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = child_path(folder, name);
    struct stat st;
    // lstat rather than stat: a link below a folder is stored as the link, and a link to a folder
    // is not descended into.
    if (lstat(path.c_str(), &st) != 0) cannot_read(path, errno);
    if (S_ISDIR(st.st_mode)) {
      add(g, prefix + name, path, st, false);
      walk(g, path, prefix + name + "/");
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      // The output is recognised by device and inode, so it is skipped under any name; a link to
      // it is kept, since lstat gives the link's own inode.
      if (g.output_exists && st.st_dev == g.output.st_dev && st.st_ino == g.output.st_ino) continue;
      add(g, prefix + name, path, st, false);
    } else {
      leave_out(path, st.st_mode);
    }
  }
}

bool ends_in_dot(const std::string& path) {
  return path == "." || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
}

// The name an operand is stored under; empty to store a folder's contents
// at the top: "docs/" and "docs/." as makeself and rsync take them.
std::string stored_name(const std::string& path) {
  // "docs/" and "a/." give "", so their contents go to the top; "a/b" gives "b".
  if (path.back() == '/' || ends_in_dot(path)) return "";
  std::string last = path.substr(path.rfind('/') + 1);
  // ".." names no folder of its own, so realpath resolves it: "a/b/.." is stored under the last
  // component of the absolute path, here "a".
  if (last != "..") return last;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) cannot_read(path, errno);
  const std::string resolved = real;
  free(real);
  return resolved.substr(resolved.rfind('/') + 1);
}

void gather_operand(Gathering& g, std::string path) {
  // An empty operand skips stored_name, which reads its last character; stat then fails on it and
  // cannot_read reports it.
  const std::string name = path.empty() ? path : stored_name(path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  // stat follows a link, so an operand that is a link is stored as what it points to.
  if (stat(path.c_str(), &st) != 0) cannot_read(path, errno);
  if (S_ISDIR(st.st_mode)) {
    // An empty name gives the folder no entry of its own; only its contents are stored.
    if (!name.empty()) add(g, name, path, st, true);
    // "docs/." is walked as "docs", so that its files are named docs/...
    while (path.size() > 2 && ends_in_dot(path)) {
      // "./." becomes "." and stops there, since the loop needs more than two characters.
      path.resize(path.size() - 2);
      while (path.size() > 1 && path.back() == '/') path.pop_back();
    }
    walk(g, path, name.empty() ? "" : name + "/");
  } else if (S_ISREG(st.st_mode)) {
    add(g, name, path, st, true);
  } else {
    leave_out(path, st.st_mode);
  }
}

}  // namespace

void fail_on_source(const std::string& path, const std::string& why) {
  throw std::runtime_error(shown(path) + ": " + why);
}

std::vector<SourceEntry> gather_sources(const std::vector<std::string>& operands, const std::string& output) {
  Gathering g;
  // A missing output is no error: output_exists stays false and nothing is skipped for it.
  g.output_exists = stat(output.c_str(), &g.output) == 0;
  for (const std::string& operand : operands) gather_operand(g, operand);
  std::vector<SourceEntry>& entries = g.entries;
  // Reached with no operands, or when everything was left out or only empty folders were given by
  // their contents.
  if (entries.empty()) throw std::runtime_error("nothing to pack");
  // Byte order of the stored names puts every folder just before its
  // contents: its name, ending in '/', begins all of theirs.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  // After the sort, equal names sit side by side: "a/x" and "b/x", both stored as "x", are caught
  // here, named in operand order since the sort is stable.
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].name == entries[i - 1].name)
      throw std::runtime_error(shown(entries[i - 1].path) + " and " + shown(entries[i].path) +
                               " would both be stored as " + shown(entries[i].name));
  return entries;
}
