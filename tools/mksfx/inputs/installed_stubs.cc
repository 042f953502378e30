/*
 * Locates the self-extractor stubs installed with mksfx. Each platform name maps to a stub file,
 * which is searched for first in mksfx's own folder (found through /proc/self/exe) and then in the
 * stub folder under its prefix. installed_stub resolves one platform, or a default taken from the
 * output name, while find_installed_stubs and print_version report all of them.
 */
#include "inputs/installed_stubs.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "command/usage_error.h"
#include "files/output_file.h"

namespace {

struct Platform {
  const char* name;
  const char* stub;
};
// installed_stub takes the first entry as the default for outputs ending in .exe, in any case, and
// the second for any other output.
constexpr Platform PLATFORMS[] = {{"windows", "tovrin-sfx.exe"},
                                  {"linux-x86_64", "tovrin-sfx"},
                                  {"linux-i686", "tovrin-sfx-linux-i686"},
                                  {"linux-aarch64", "tovrin-sfx-linux-aarch64"}};

std::string own_folder() {
  char self[4096];
  // readlink does not terminate its result, so one byte is kept free for the terminator written
  // below.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("cannot tell where mksfx is installed; give --stub STUB");
  self[length] = 0;
  return folder_of(self);
}

// Beside mksfx first: a build tree, or a copy of the two, wins over the
// installed stubs of its prefix.
std::vector<std::string> stub_folders() {
  const std::string bin = own_folder();
  const std::string prefix = folder_of(bin);
  // A prefix of "/" becomes "" so the path does not begin with "//"; TOVRIN_STUB_FOLDER is a
  // string literal joined to "/" at compile time.
  return {bin, (prefix == "/" ? "" : prefix) + "/" TOVRIN_STUB_FOLDER};
}

std::string find_stub(const std::vector<std::string>& folders, const char* file) {
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + file;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  // An empty path means no folder holds a readable copy.
  return "";
}

}  // namespace

std::vector<InstalledStub> find_installed_stubs() {
  const std::vector<std::string> folders = stub_folders();
  std::vector<InstalledStub> stubs;
  for (const Platform& p : PLATFORMS) stubs.push_back({p.name, find_stub(folders, p.stub)});
  return stubs;
}

std::string installed_stub(const std::string& platform, const std::string& output) {
  const char* file = nullptr;
  if (platform.empty()) {
    const bool windows = output.size() >= 4 && strcasecmp(output.c_str() + output.size() - 4, ".exe") == 0;
    file = windows ? PLATFORMS[0].stub : PLATFORMS[1].stub;
  }
  // An empty platform matches no name, so the default chosen above stands.
  for (const Platform& p : PLATFORMS)
    if (platform == p.name) file = p.stub;
  if (!file) {
    std::string names;
    for (const Platform& p : PLATFORMS)
      names += std::string(names.empty() ? "" : &p == std::end(PLATFORMS) - 1 ? " or " : ", ") + p.name;
    throw UsageError("--platform takes " + names + ", not " + platform);
  }
  const std::vector<std::string> folders = stub_folders();
  const std::string stub = find_stub(folders, file);
  if (stub.empty())
    throw std::runtime_error("no stub " + std::string(file) + " beside mksfx (" + folders[0] + ") or in " + folders[1] +
                             "; give --stub STUB");
  return stub;
}

void print_version(const char* version) {
  printf("mksfx (Tovrin Self-Extractor) %s\nstubs:\n", version);
  for (const InstalledStub& stub : find_installed_stubs())
    printf("  %-14s %s\n", stub.platform, stub.path.empty() ? "(not installed)" : stub.path.c_str());
}
