#include "entries/run_command_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/name_text.h"
#include "archive/unicode_path_fields.h"
#include "command/usage_error.h"
#include "entries/unix_modes.h"
#include "format/zip_records.h"

namespace {

constexpr std::string_view BLANKS = " \t\n";
// Bytes that stand for themselves in a shell word: no quote, expansion,
// pattern, operator or assignment among them.
constexpr std::string_view PLAIN_PUNCTUATION = "/._-+,:@%";
constexpr mode_t EXECUTE_BITS = 0111;

bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         PLAIN_PUNCTUATION.find(static_cast<char>(c)) != std::string_view::npos;
}

// The command's first word, when it is plain.
std::optional<std::string> first_word(const std::string& command) {
  const size_t start = command.find_first_not_of(BLANKS);
  if (start == std::string::npos) return std::nullopt;
  const size_t end = std::min(command.find_first_of(BLANKS, start), command.size());
  const std::string word = command.substr(start, end - start);
  for (unsigned char c : word)
    if (!plain(c)) return std::nullopt;
  return word;
}

// A relative path as a name inside the folder: "./app//x" is app/x. None
// for a path that climbs out ("..") or names the folder itself.
std::optional<std::string> inside_name(std::string_view path) {
  std::string name;
  while (!path.empty()) {
    const size_t slash = std::min(path.find('/'), path.size());
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(std::min(slash + 1, path.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!name.empty()) name += '/';
    name += part;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void check_run_command(const ZipArchive& archive, const std::string& command) {
  const std::optional<std::string> word = first_word(command);
  if (!word || word->find('/') == std::string::npos || (*word)[0] == '/') return;
  const std::optional<std::string> wanted = inside_name(*word);
  if (!wanted) return;
  const std::string runs = "--run runs " + *word + ", which ";
  const std::string inner = "/" + *wanted;
  std::optional<ZipEntry> deeper;  // the first entry whose name ends so
  for (const KeptEntry& kept : archive.entries) {
    ZipEntry e = open(kept);
    const std::optional<std::string> name = inside_name(unicode_path_name(e.local_extra, e.name));
    if (!name) continue;
    if (*name != *wanted) {
      if (!deeper && ends_with(*name, inner)) {
        e.name = *name;
        deeper = std::move(e);
      }
      continue;
    }
    const mode_t mode = unix_mode_of(e);
    if (ends_with(e.name, "/") || (e.external_attributes & DOS_DIRECTORY) || S_ISDIR(mode))
      throw UsageError(runs + "is a folder in the archive");
    // A link's own mode says nothing of its target's.
    if (S_ISLNK(mode) || (mode & EXECUTE_BITS)) return;
    throw UsageError(runs + "the archive holds without execute permission" + (mode ? "" : " (it has no Unix mode)") +
                     ": make it executable, or run it through sh");
  }
  if (!deeper) throw UsageError(runs + "is not in the archive");
  // A folder packed under its own name; its operand again, with the slash,
  // puts its contents at the top.
  const std::string top = deeper->name.substr(0, deeper->name.size() - inner.size());
  if (top.find('/') == std::string::npos && ends_with(deeper->source, inner)) {
    const std::string operand = deeper->source.substr(0, deeper->source.size() - inner.size());
    throw UsageError(runs + "is not in the archive: it holds " + shown(deeper->name) + ", the folder " + operand +
                     " going in under its own name; give it as " + operand +
                     "/ (with the slash) to put its "
                     "contents at the top");
  }
  throw UsageError(runs + "is not in the archive; it holds " + shown(deeper->name));
}
