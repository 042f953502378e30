// mksfx: makes a self-extractor from a stub and a ZIP file, or files and
// folders it packs into one.
#include <strings.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "command/usage_error.h"
#include "command_line.h"
#include "entries/data_checks.h"
#include "entries/entry_checks.h"
#include "entries/entry_names.h"
#include "entries/run_command_check.h"
#include "entries/unix_modes.h"
#include "files/output_file.h"
#include "files/standard_output.h"
#include "files/whole_file.h"
#include "format/sfx_header.h"
#include "image/laid_out_archive.h"
#include "image/sfx_image.h"
#include "image/spanned_set.h"
#include "inputs/zip_file.h"
#include "packing/built_archive.h"
#include "packing/solid_archive.h"

namespace {

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stub names a segment like its own file, from the last "." on.
std::string segment_name(const std::string& program, bool exe) {
  size_t dot = program.rfind('.');
  return (dot == std::string::npos ? program : program.substr(0, dot)) + (exe ? ".EXE" : ".ZIP");
}

void make_spanned_set(const Arguments& a, const Stub& stub, const ZipArchive& archive) {
  SfxOptions options = a.options;
  options.flags |= SFX_SPANNED | (a.span_exe ? SFX_SPAN_EXE : 0);
  const uint64_t disk_size = a.span_size ? a.span_size : archive.first_segment_size;
  if (disk_size == 0) throw std::runtime_error("give --span-size");
  const std::string segment = segment_name(name_of(a.output), a.span_exe);
  // The self-extractor reads its configuration through the name of disk 1's
  // .EXE segment, so that is its name; with .EXE names it carries segment 1.
  const std::string program = segment_name(name_of(a.output), true);
  const ImagePlan plan = plan_image(stub, options);
  const uint64_t first_base = a.span_exe ? plan.archive_offset : 0;
  if (a.span_exe && plan.archive_offset >= disk_size)
    throw std::runtime_error("the stub alone fills the first disk; choose a larger --span-size");
  LaidOutArchive laid_out = lay_out(archive, first_base, true);
  // A set's records give each disk's offsets in 32 bits, and its end record
  // counts the entries on the last disk in 16.
  if (!laid_out.zip64_need.empty())
    throw std::runtime_error("a spanned set holds up to 4 GiB and 65,535 entries; the archive needs ZIP64 (" +
                             laid_out.zip64_need + ")");
  const std::vector<uint64_t> starts = cut_into_disks(laid_out, disk_size - first_base, disk_size, first_base);
  const ArchiveFacts facts{
      0, laid_out.total_uncompressed, laid_out.any_encrypted, false, static_cast<uint16_t>(starts.size() - 1), ""};
  const ImageFrame frame = frame_image(stub, options, a.span_exe ? starts[1] : 0, facts);
  if (a.span_exe && frame.size > disk_size)
    throw std::runtime_error("the self-extractor does not fit the first disk; choose a larger --span-size");
  write_disks(folder_of(a.output), program, frame, segment, laid_out, archive, starts);
  printf("%zu disks in %s\n", starts.size() - 1, folder_of(a.output).c_str());
}

void make_self_extractor(const Arguments& a, const Stub& stub, const ZipArchive& archive) {
  const LaidOutArchive laid_out = lay_out(archive, plan_image(stub, a.options).archive_offset);
  const ArchiveFacts facts{laid_out.end_record_offset, laid_out.total_uncompressed, laid_out.any_encrypted, true, 0,
                           laid_out.zip64_need};
  const ImageFrame frame = frame_image(stub, a.options, laid_out.size, facts);
  OutputFile out;
  if (a.output == STANDARD_OUTPUT) {
    open_standard_output(out);
    write_image(out, frame, laid_out, archive, 0, laid_out.size);
    send_to_standard_output(out);
    return;
  }
  open_output(out, a.output);
  write_image(out, frame, laid_out, archive, 0, laid_out.size);
  commit_output(out, default_program_mode());
}

// A Linux program has no resources to carry them.
void refuse_face(const Arguments& a) {
  if (!a.face.icon.empty()) throw UsageError("--icon: only the Windows stub carries an icon");
  if (a.version_given) throw UsageError("--version-info: only the Windows stub carries version information");
  if (a.face.admin) throw UsageError("--admin: only the Windows stub asks for administrator rights");
}

// A single regular file named *.zip is an archive made beforehand; any other
// operands are packed.
bool is_zip_archive(const std::vector<std::string>& operands) {
  if (operands.size() != 1) return false;
  const std::string& path = operands[0];
  struct stat st;
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".zip") == 0 && stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write then fails, and mksfx says so
  // and cleans up as on a full disk, instead of being ended by the signal.
  signal(SIGXFSZ, SIG_IGN);
  try {
    Arguments a = parse(argc, argv);
    const bool given_archive = is_zip_archive(a.operands);
    if (given_archive && a.packing.compression.lzma)
      throw UsageError("--lzma compresses the files mksfx packs; an archive given is carried as it is");
    if (given_archive && a.solid)
      throw UsageError("--solid packs files and folders; an archive given is carried as it is");
    Stub stub = read_stub(read_whole_file(a.stub, "stub"));
    if (stub.elf) refuse_face(a);
    if (a.face.any()) stub = dress_stub(std::move(stub), a.face);
    check_abilities(stub, a.options, a.packing.compression.lzma);
    // The shell runs the command on Linux; on Windows, CreateProcess finds
    // a program in more places and under more names than the archive shows.
    const std::string run_command = stub.elf ? a.options.run_command : "";
    // Standard output, where it is a file among those packed, is left out
    // as the output is.
    const std::string output = a.output == STANDARD_OUTPUT ? "/dev/stdout" : a.output;
    ZipArchive archive = given_archive
                             ? read_zip(a.operands[0])
                             : build_archive(a.operands, output, stub.elf, a.packing, zip64_limit(stub), run_command);
    // Windows separates with "\\" itself, and there a DBCS name may hold
    // that byte inside a character.
    if (stub.elf) use_forward_slashes(archive);
    give_names_in_utf8(archive);
    give_unix_modes(archive);
    check_entries(archive, stub.elf, (stub.abilities & STUB_DECODES_LZMA) != 0);
    if (given_archive && !run_command.empty()) check_run_command(archive, run_command);
    // What mksfx packed itself is right as it was made.
    if (given_archive) check_entry_data(archive);
    if (a.solid) archive = make_solid(std::move(archive), a.solid_preset);
    if (archive.split && a.output == STANDARD_OUTPUT)
      throw UsageError("a split archive becomes a spanned set, written as files; give -o FILE, not -o -");
    if (a.span_size || a.span_exe || archive.split) {
      make_spanned_set(a, stub, archive);
    } else {
      make_self_extractor(a, stub, archive);
    }
  } catch (const UsageError& e) {
    fprintf(stderr, "mksfx: %s\n%s", e.what(), USAGE_LINE);
    return 2;
  } catch (const std::exception& e) {
    fprintf(stderr, "mksfx: %s\n", e.what());
    return 1;
  }
  return 0;
}
