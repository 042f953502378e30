/*
 * Turns mksfx's command line into Arguments in three passes that parse runs in order. read_words
 * hands each option to take_option as read_options meets it. combine_options then settles the
 * compression level and refuses options that conflict. check_files finds the stub and checks the
 * output against the inputs. Bad words throw UsageError, bad files throw std::runtime_error, and
 * --help and --version print and exit from inside the first pass.
 */
#include "command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "command/option_words.h"
#include "command/usage_error.h"
#include "face/icon_file.h"
#include "files/whole_file.h"
#include "format/sfx_header.h"
#include "inputs/installed_stubs.h"

namespace {

// Printed whole by --help. It lists the common options only: OPTIONS also holds others, such as
// --span-size and --icon.
constexpr char USAGE[] = R"(usage: mksfx [options] -o OUTPUT ARCHIVE.zip
       mksfx [options] -o OUTPUT FILE_OR_FOLDER...

Makes a self-extractor: a copy of a stub that carries a ZIP archive, the one
given or the files and folders packed. The output is itself a valid ZIP file
for standard readers.

examples:
  mksfx -o docs.run docs/         docs/'s contents, for Linux on x86-64
  mksfx --temp --run ./install.sh -o app.run app/
                                  an installer: unpacked into a temporary
                                  folder, install.sh run there, then removed
  mksfx -o setup.exe app/         for Windows: OUTPUT ends in .exe, ready
                                  to sign, without the archiver's button

options (every option: man mksfx):
  -o, --output OUTPUT  the self-extractor to write; "-": standard output
  --stub STUB          the stub to build on
  --platform NAME      the installed stub for windows, linux-x86_64,
                       linux-i686 or linux-aarch64
  --run COMMAND        run COMMAND in the folder after a complete unpack
  --temp               unpack into a temporary folder, removed afterwards
  --license FILE       ask to accept FILE's text before unpacking
  -0 ... -9, --best    how hard to compress; the default -8
  --lzma               compress each file with LZMA
  --solid              compress all files as one LZMA stream
  -j, --jobs N         compress on N threads
  -h, --help           this text
  --version            the version of mksfx and the stubs it finds

Exit codes: 0 made, 1 failed (nothing is left behind), 2 a usage error.
)";

// More would only wait on each other and on the disk.
constexpr unsigned MAX_THREADS = 256;

// At most nine digits always fit an unsigned long, so stoul cannot throw. Any other text becomes 0
// and meets the range error: "0", "300", "4x" and "" are all refused.
unsigned parse_threads(const std::string& text) {
  // Few enough digits for stoul, then the range.
  const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long value = digits ? std::stoul(text) : 0;
  if (value < 1 || value > MAX_THREADS)
    throw UsageError("-j takes a number of threads from 1 to " + std::to_string(MAX_THREADS));
  return static_cast<unsigned>(value);
}

unsigned online_processors() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when the count is unknown. That and 0 both give one thread, and larger counts
  // stop at MAX_THREADS.
  return count < 1 ? 1 : static_cast<unsigned>(std::min<long>(count, MAX_THREADS));
}

// Takes a decimal count with an optional k or m suffix, multiplying by 1024 or 1048576. For
// example, "1440k" is 1440 << 10 = 1474560.
uint64_t parse_size(const std::string& text) {
  size_t used = 0;
  unsigned long long value = 0;
  try {
    // stoull throws when there are no digits or the value is out of range, and both become the
    // same usage error.
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    throw UsageError("--span-size takes a number of bytes, like 1440k");
  }
  std::string suffix = text.substr(used);
  if (suffix == "k" || suffix == "K")
    value <<= 10;
  else if (suffix == "m" || suffix == "M")
    value <<= 20;
  else if (!suffix.empty())
    throw UsageError("--span-size takes a number of bytes, like 1440k");
  return value;
}

// The texts given on the command line, checked here so that one too long is
// a usage error; the licence, read from a file, is checked with the image.
void check_texts(SfxOptions options) {
  // options is a copy, so clearing the licence flag here leaves the caller's flags as they were.
  options.flags &= ~static_cast<uint32_t>(SFX_LICENSE);
  try {
    // The block is made only to see whether it throws. Its message is kept but becomes a
    // UsageError, so the run ends with exit code 2.
    make_config_block(options);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode are compared, so two paths to one file, through a link or another spelling,
  // match. A name that cannot be stat'ed, such as an output not yet made, never matches.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The finished image is renamed over the output's name, which would replace
// a device, a FIFO or a link (as root, /dev/null) with a regular file: only
// a new name or a regular file is taken.
void refuse_special_output(const std::string& output) {
  struct stat st;
  // lstat does not follow a link, so a symbolic link is refused even when it points to a regular
  // file. A name that does not exist yet is taken.
  if (lstat(output.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode))
    throw std::runtime_error("the output " + output + " is a folder; give the name of the file to make");
  const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a regular file";
  throw std::runtime_error("the output " + output + " is " + kind +
                           ", which mksfx would replace with a file rather than write through; "
                           "give the name of a regular file or a new one");
}

// Each id marks one option for take_option's switch. The ten digit letters share LEVEL and are
// told apart by their letter.
enum OptionId {
  HELP,
  VERSION,
  STUB,
  PLATFORM,
  OUTPUT,
  RUN,
  TEMP,
  LICENSE,
  AUTO,
  OVERWRITE,
  FOLDER,
  MESSAGE,
  QUESTION,
  TITLE,
  DIALOG_TITLE,
  NO_ARCHIVER_BUTTON,
  ARCHIVER_BUTTON,
  INFO,
  ICON,
  VERSION_INFO,
  ADMIN,
  CRC_AFTER_HEADERS,
  CRC_WHOLE_IMAGE,
  NO_CRC,
  SPAN_SIZE,
  SPAN_EXE,
  LEVEL,
  BEST,
  LZMA,
  SOLID,
  JOBS
};

// Digits are single letters with no long name, so -0 to -9 go through take_letters. h, o and j are
// the only other letters.
constexpr OptionSpec OPTIONS[] = {
    {'h', "help", HELP, false},
    {0, "version", VERSION, false},
    {0, "stub", STUB, true},
    {0, "platform", PLATFORM, true},
    {'o', "output", OUTPUT, true},
    {0, "run", RUN, true},
    {0, "temp", TEMP, false},
    {0, "license", LICENSE, true},
    {0, "auto", AUTO, false},
    {0, "overwrite", OVERWRITE, false},
    {0, "folder", FOLDER, true},
    {0, "message", MESSAGE, true},
    {0, "question", QUESTION, true},
    {0, "title", TITLE, true},
    {0, "dialog-title", DIALOG_TITLE, false},
    {0, "no-archiver-button", NO_ARCHIVER_BUTTON, false},
    {0, "archiver-button", ARCHIVER_BUTTON, false},
    {0, "info", INFO, true},
    {0, "icon", ICON, true},
    {0, "version-info", VERSION_INFO, true},
    {0, "admin", ADMIN, false},
    {0, "crc-after-headers", CRC_AFTER_HEADERS, false},
    {0, "crc-whole-image", CRC_WHOLE_IMAGE, false},
    {0, "no-crc", NO_CRC, false},
    {0, "span-size", SPAN_SIZE, true},
    {0, "span-exe", SPAN_EXE, false},
    {'0', nullptr, LEVEL, false},
    {'1', nullptr, LEVEL, false},
    {'2', nullptr, LEVEL, false},
    {'3', nullptr, LEVEL, false},
    {'4', nullptr, LEVEL, false},
    {'5', nullptr, LEVEL, false},
    {'6', nullptr, LEVEL, false},
    {'7', nullptr, LEVEL, false},
    {'8', nullptr, LEVEL, false},
    {'9', nullptr, LEVEL, false},
    {0, "best", BEST, false},
    {0, "lzma", LZMA, false},
    {0, "solid", SOLID, false},
    {'j', "jobs", JOBS, true},
};

// Stores one option's effect in `a` as it is read, so for options that set a value, a later one
// replaces an earlier one: -o a -o b writes b. level_given records that -0 to -9 or --best chose a
// level.
void take_option(Arguments& a, const OptionSpec& spec, const std::string& value, bool& level_given) {
  switch (static_cast<OptionId>(spec.id)) {
    case HELP:
      fputs(USAGE, stdout);
      // exit ends the process at once, so options after --help are never read and combine_options
      // never runs.
      exit(0);
    case VERSION:
      print_version(TOVRIN_VERSION);
      exit(0);
    case STUB:
      a.stub = value;
      break;
    case PLATFORM:
      a.platform = value;
      break;
    case OUTPUT:
      a.output = value;
      break;
    case RUN:
      // An empty command, as --run "" or --run= give, is refused.
      if (value.empty()) throw UsageError("--run needs a command");
      a.options.run_command = value;
      a.options.flags |= SFX_RUN_COMMAND;
      break;
    case TEMP:
      a.options.flags |= SFX_TEMP_FOLDER;
      break;
    case LICENSE: {
      // The file is read as soon as the option is met, so a missing file fails before the rest of
      // the line is checked. A second --license replaces the first text.
      const Bytes text = read_whole_file(value, "licence", LICENSE_MAX);
      // A byte order mark, as Notepad writes one, is no part of the text; a
      // terminal would be shown it escaped.
      const size_t mark = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
      // A file of EF BB BF followed by "Hi" keeps just "Hi".
      a.options.license.assign(text.begin() + mark, text.end());
      a.options.flags |= SFX_LICENSE;
      // The emptiness check comes after the mark is dropped, so a file holding only a byte order
      // mark is refused too.
      if (a.options.license.empty()) throw std::runtime_error("the licence file is empty");
      break;
    }
    case AUTO:
      a.options.flags |= SFX_AUTO;
      break;
    case OVERWRITE:
      a.options.flags |= SFX_OVERWRITE;
      break;
    case FOLDER:
      a.options.folder = value;
      break;
    case MESSAGE:
      a.options.start_message = value;
      break;
    case QUESTION:
      if (value == "yes-no") {
        a.options.flags |= SFX_START_QUESTION;
      } else if (value == "ok-cancel") {
        a.options.flags |= SFX_START_QUESTION | SFX_START_OK_CANCEL;
      } else {
        throw UsageError("--question takes yes-no or ok-cancel");
      }
      break;
    case TITLE:
      a.options.title = value;
      a.options.flags |= SFX_TITLE;
      break;
    case DIALOG_TITLE:
      a.options.flags |= SFX_DIALOG_TITLE;
      break;
    case NO_ARCHIVER_BUTTON:
      a.options.flags |= SFX_NO_ARCHIVER_BUTTON;
      break;
    case ARCHIVER_BUTTON:
      a.options.archiver_button = true;
      break;
    case INFO:
      a.options.info = value;
      break;
    case ICON:
      a.face.icon = read_icon_file(value);
      break;
    case VERSION_INFO:
      // Each --version-info adds one field. The resource is built once, in combine_options, after
      // all fields are read.
      take_version_field(a.version, value);
      a.version_given = true;
      break;
    case ADMIN:
      a.face.admin = true;
      break;
    case CRC_AFTER_HEADERS:
      a.options.flags |= SFX_CRC_AFTER_HEADERS;
      break;
    case CRC_WHOLE_IMAGE:
      a.options.crc_whole_image = true;
      break;
    case NO_CRC:
      a.options.check_crc = false;
      break;
    case SPAN_SIZE:
      // A size of 0 counts as no spanning, since the later checks test span_size as a boolean.
      a.span_size = parse_size(value);
      break;
    case SPAN_EXE:
      a.span_exe = true;
      break;
    case LEVEL:
      // The spec's letter gives the level: '7' - '0' is 7.
      a.packing.compression.level = spec.letter - '0';
      level_given = true;
      break;
    case BEST:
      a.packing.compression.level = BEST_LEVEL;
      level_given = true;
      break;
    case LZMA:
      a.packing.compression.lzma = true;
      break;
    case SOLID:
      a.solid = true;
      // combine_options tests a.solid, while SFX_SOLID goes into the flags the options carry.
      a.options.flags |= SFX_SOLID;
      break;
    case JOBS:
      a.packing.threads = parse_threads(value);
      break;
  }
}

// Standard output takes the image only where it can hold it.
void check_standard_output(const Arguments& a) {
  // fcntl fails on a descriptor that was closed before the run started.
  if (fcntl(STDOUT_FILENO, F_GETFL) < 0) throw UsageError("-o -: standard output is closed");
  if (isatty(STDOUT_FILENO))
    throw UsageError("-o -: standard output is a terminal; send it to a file or a pipe, or give -o FILE");
  if (a.span_size || a.span_exe) throw UsageError("a spanned set is written as files; give -o FILE, not -o -");
}

// The words: each option taken as it comes, the operands kept.
void read_words(int argc, char** argv, Arguments& a, bool& level_given) {
  a.operands =
      read_options(argc, argv, std::span<const OptionSpec>(OPTIONS),
                   [&](const OptionSpec& spec, const std::string& value) { take_option(a, spec, value, level_given); });
}

// The options taken together: the level as each kind of compression takes
// it, and the combinations that cannot be made.
void combine_options(Arguments& a, bool level_given) {
  Compression& compression = a.packing.compression;
  // --best becomes LZMA's preset 9 with its extreme flag. Any other level is the preset number
  // itself, so -3 gives preset 3.
  const uint32_t preset = compression.level == BEST_LEVEL ? 9 | LZMA_PRESET_EXTREME : compression.level;
  // With no level given, the LZMA preset keeps the default Compression holds.
  if (compression.lzma && level_given) compression.lzma_preset = preset;
  if (a.solid) {
    if (compression.lzma) throw UsageError("give --solid or --lzma, not both: --solid compresses all files as one");
    if (a.span_size || a.span_exe)
      throw UsageError("--solid makes one stream of all files, which a spanned set cannot carry");
    // The level chosen goes to the solid stream, since the files themselves are stored.
    if (level_given) a.solid_preset = preset;
    // The files go stored into the archive that is then compressed whole.
    compression.level = STORE_LEVEL;
  }
  // These checks come after the solid settings, so a --solid conflict is reported even when -o is
  // missing.
  if (a.output.empty() || a.operands.empty())
    throw UsageError("give -o OUTPUT and an ARCHIVE.zip or the files and folders to pack");
  if (!a.stub.empty() && !a.platform.empty()) throw UsageError("give --stub or --platform, not both");
  if ((a.options.flags & SFX_TEMP_FOLDER) && !(a.options.flags & SFX_RUN_COMMAND))
    throw UsageError("--temp needs --run: the folder is removed once the command has run");
  if ((a.options.flags & SFX_START_QUESTION) && a.options.start_message.empty())
    throw UsageError("--question needs --message");
  if (a.options.archiver_button && (a.options.flags & SFX_NO_ARCHIVER_BUTTON))
    throw UsageError("give --archiver-button or --no-archiver-button, not both");
  if (a.options.crc_whole_image && ((a.options.flags & SFX_CRC_AFTER_HEADERS) || !a.options.check_crc))
    throw UsageError("--crc-whole-image checks the whole image: give it without --crc-after-headers and --no-crc");
  // Runs after every option is stored and combined, so the texts are checked with the flags the
  // image will carry.
  check_texts(a.options);
  // The resource is built only when --version-info was given, from all its fields at once.
  if (a.version_given) a.face.version = make_version_resource(a.version);
}

// The files named: standard output where it takes the image, the stub
// found, and an output that is neither an input nor a special file.
void check_files(Arguments& a) {
  // Standard output is checked before any stub is looked up, so a terminal or closed output is
  // refused first.
  if (a.output == STANDARD_OUTPUT) check_standard_output(a);
  // With no --stub, installed_stub is asked for one from the platform and the output's name.
  // combine_options has already refused --stub and --platform together.
  if (a.stub.empty()) a.stub = installed_stub(a.platform, a.output);
  // The checks below treat the output as a path, which "-" is not.
  if (a.output == STANDARD_OUTPUT) return;
  // Names are compared both as given and by device and inode, so ./x and x, or a link to the stub,
  // count as the same file when they exist.
  bool output_is_input = a.output == a.stub || same_file(a.output, a.stub);
  for (const std::string& operand : a.operands)
    output_is_input = output_is_input || a.output == operand || same_file(a.output, operand);
  if (output_is_input) throw std::runtime_error("the output must not be one of the inputs");
  // This comes after the input comparison, so an output that is also an input is reported as such
  // first.
  refuse_special_output(a.output);
}

}  // namespace

Arguments parse(int argc, char** argv) {
  Arguments a;
  // The default thread count is set before the words are read, so -j replaces it.
  a.packing.threads = online_processors();
  bool level_given = false;
  // The passes run in this order because combine_options needs every option read, and check_files
  // needs the stub and platform settled.
  read_words(argc, argv, a, level_given);
  combine_options(a, level_given);
  check_files(a);
  return a;
}
