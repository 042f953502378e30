// The record walker over whole images. An input is one byte of options and
// then an archive, which is laid behind a fixed prefix at the header's archive
// offset and unzipped by run_extraction into a scratch folder, every question
// answered the same way each time. Whatever the archive holds, nothing may be
// written outside the scratch folder: the folders around it are checked after
// every run, and the scratch folder is emptied for the next.
//
// Options, bit by bit: 0 a spanned set, 1 ".EXE" segment names, 2 a password
// was typed, 3 overwrite all; bits 4-5 the answer to the overwrite question
// (Yes, No, Cancel, Yes); 6 the end record's place is known; 7 a solid
// image, whose one entry's LZMA stream decodes to the input (coded a literal
// at a time), the inner archive that the walk then walks. A spanned set's
// every segment is the input itself.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "extract/walker.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "lzma_writer.h"
#include "platform/platform.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "test_context.h"

// The header record of this program, which no building tool has filled.
extern SfxHeader stub_sfx_header;

namespace {

constexpr char PREFIX[64] =
    "\x7f"
    "ELF stands in for the stub in front of the archive";
// Each disk prompt opens the input again; after this many the run aborts.
constexpr int DISK_PROMPTS_BEFORE_ABORT = 3;

int overwrite_answer;
int disk_prompts;

struct Places {
  std::string root, level1, level2, exe_image, zip_image, target;
};

// Made once and never freed: the clean-up at exit still needs it.
const Places& places() {
  static const Places* const p = [] {
    // Every input writes and removes files there: a memory file system
    // (run_fuzzers.sh gives one) does the fuzzer's work nearly three times
    // as fast as a disk.
    const char* scratch = getenv("TMPDIR");
    std::string root = std::string(scratch && *scratch ? scratch : "/tmp") + "/fuzz-walker-XXXXXX";
    if (!mkdtemp(root.data())) abort();
    Places* made = new Places;
    made->root = root;
    made->level1 = made->root + "/level1";
    made->level2 = made->level1 + "/level2";
    std::filesystem::create_directories(made->level2);
    made->exe_image = made->level2 + "/image.EXE";
    made->zip_image = made->level2 + "/image.ZIP";
    made->target = made->level2 + "/out";
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(places().root, ignored);
    });
    return made;
  }();
  return *p;
}

RunContext& context() {
  static TestContext* test_context = [] {
    stub_sfx_header.archive_offset = sizeof PREFIX;
    return new TestContext;
  }();
  return **test_context;
}

void write_file(const std::string& path, bool with_prefix, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  const size_t prefix_size = with_prefix ? sizeof PREFIX : 0;
  if (!f || fwrite(PREFIX, 1, prefix_size, f) != prefix_size || fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) abort();
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  closedir(d);
  return names;
}

void check_nothing_written_outside(const Places& p) {
  const std::set<std::string> images{"image.EXE", "image.ZIP"};
  std::set<std::string> beside = names_in(p.level2);
  beside.erase("out");
  if (names_in(p.root) != std::set<std::string>{"level1"} || names_in(p.level1) != std::set<std::string>{"level2"} ||
      beside != images) {
    fprintf(stderr, "the walker wrote outside its target folder %s\n", p.target.c_str());
    abort();
  }
}

void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

// The archive of a solid image whose inner archive is `inner`: its one entry,
// SOLID_ENTRY_NAME, LZMA with the end marker, as laid behind PREFIX.
std::vector<uint8_t> solid_archive(RunContext& ctx, const uint8_t* inner, size_t size) {
  LzmaWriter writer;
  for (size_t i = 0; i < size; ++i) writer.literal(inner[i]);
  writer.end_marker();
  const std::vector<uint8_t> stream = writer.finish();
  const uint32_t crc = ~crc32_fold(ctx.crc, CRC32_PRESET, inner, size);
  const uint32_t name_length = sizeof SOLID_ENTRY_NAME - 1;
  auto fields = [&](std::vector<uint8_t>& out) {
    put_u16(out, FLAG_LZMA_END_MARKER);
    put_u16(out, METHOD_LZMA);
    put_u32(out, 0x00210000);  // a time of 0 on 1980-01-01
    put_u32(out, crc);
    put_u32(out, static_cast<uint32_t>(stream.size()));
    put_u32(out, static_cast<uint32_t>(size));
    put_u16(out, name_length);
    put_u16(out, 0);
  };
  std::vector<uint8_t> archive{SIGNATURE_LEAD, SIGNATURE_TAILS[LOCAL_HEADER][0], SIGNATURE_TAILS[LOCAL_HEADER][1],
                               SIGNATURE_TAILS[LOCAL_HEADER][2]};
  put_u16(archive, 63);
  fields(archive);
  archive.insert(archive.end(), SOLID_ENTRY_NAME, SOLID_ENTRY_NAME + name_length);
  archive.insert(archive.end(), stream.begin(), stream.end());
  const uint32_t central_at = static_cast<uint32_t>(sizeof PREFIX + archive.size());
  archive.insert(archive.end(), {SIGNATURE_LEAD, SIGNATURE_TAILS[CENTRAL_HEADER][0], SIGNATURE_TAILS[CENTRAL_HEADER][1],
                                 SIGNATURE_TAILS[CENTRAL_HEADER][2]});
  put_u16(archive, 63);
  put_u16(archive, 63);
  fields(archive);
  put_u32(archive, 0);  // comment length, disk
  put_u16(archive, 0);  // internal attributes
  put_u32(archive, 0);  // external attributes
  put_u32(archive, sizeof PREFIX);
  archive.insert(archive.end(), SOLID_ENTRY_NAME, SOLID_ENTRY_NAME + name_length);
  const uint32_t end_at = static_cast<uint32_t>(sizeof PREFIX + archive.size());
  archive.insert(archive.end(), {SIGNATURE_LEAD, SIGNATURE_TAILS[END_RECORD][0], SIGNATURE_TAILS[END_RECORD][1],
                                 SIGNATURE_TAILS[END_RECORD][2]});
  put_u32(archive, 0);  // disks
  put_u32(archive, 0x00010001);
  put_u32(archive, end_at - central_at);
  put_u32(archive, central_at);
  put_u16(archive, 0);
  stub_sfx_header.end_record_offset = end_at;
  return archive;
}

}  // namespace

// The fixed answers of the front-end and its message boxes.
int message_box(WindowHandle, const char*, const char*, unsigned type) {
  switch (type & 0xF) {
    case BOX_YES_NO_CANCEL:
      return overwrite_answer;
    case BOX_ABORT_RETRY_IGNORE:
      return ++disk_prompts > DISK_PROMPTS_BEFORE_ABORT ? ANSWER_ABORT : ANSWER_IGNORE;
    case BOX_OK_CANCEL:
      return ANSWER_CANCEL;
    case BOX_YES_NO:
      return ANSWER_NO;
    default:
      return ANSWER_OK;
  }
}
void show_status(RunContext&, const char*) {}
void update_meter(RunContext&, uint16_t) {}
void list_entry(RunContext&) {}
bool poll_for_abort(RunContext&) { return false; }
bool may_enter_folder(RunContext&, FolderHandle, const char*) { return true; }
void note_kept_file(RunContext&, const Place&) {}
void show_busy(RunContext&, bool) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  RunContext& ctx = context();
  const Places& p = places();
  const uint8_t options = data[0];
  const bool solid = options & 0x80;
  ctx.config.archive_solid = solid;
  std::vector<uint8_t> archive(data + 1, data + size);
  if (solid) archive = solid_archive(ctx, data + 1, size - 1);
  write_file(p.exe_image, true, archive.data(), archive.size());
  write_file(p.zip_image, false, archive.data(), archive.size());

  static const int ANSWERS[4] = {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL, ANSWER_YES};
  overwrite_answer = ANSWERS[(options >> 4) & 3];
  disk_prompts = 0;
  ctx.input.spanned = !solid && (options & 1);
  ctx.input.span_exe_names = (options >> 1) & 1;
  ctx.config.password = (options & 4) ? "pw" : nullptr;
  ctx.config.overwrite_all = (options >> 3) & 1;
  ctx.input.disk_number = 1;
  // With the end record's place known, each entry is held against the
  // central directory, as in a built image.
  if (!solid) stub_sfx_header.end_record_offset = 0;
  static const uint8_t END_SIGNATURE[4] = {SIGNATURE_LEAD, SIGNATURE_TAILS[END_RECORD][0],
                                           SIGNATURE_TAILS[END_RECORD][1], SIGNATURE_TAILS[END_RECORD][2]};
  for (size_t at = size; !solid && (options & 0x40) && at >= 1 + sizeof END_SIGNATURE; --at)
    if (memcmp(data + at - sizeof END_SIGNATURE, END_SIGNATURE, sizeof END_SIGNATURE) == 0) {
      stub_sfx_header.end_record_offset = static_cast<uint32_t>(sizeof PREFIX + at - 1 - sizeof END_SIGNATURE);
      break;
    }
  snprintf(ctx.self_path, sizeof ctx.self_path, "%s", p.exe_image.c_str());
  snprintf(ctx.config.target_folder, sizeof ctx.config.target_folder, "%s", p.target.c_str());
  // A spanned run opens its first segment itself.
  ctx.input.archive_file = ctx.input.spanned ? NO_FILE : file_open_read(p.exe_image.c_str());
  if (!ctx.input.spanned && ctx.input.archive_file == NO_FILE) abort();

  // The stub runs in its own folder: a name that goes astray as a relative
  // path lands beside the images, where the check finds it. libFuzzer's own
  // paths are relative to the folder it was started in.
  const int started_in = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (started_in < 0 || chdir(p.level2.c_str()) != 0) abort();
  const int result = run_extraction(ctx);
  if (fchdir(started_in) != 0) abort();
  close(started_in);
  if (result != 0 && result != ESCAPE_CANCEL && result != ESCAPE_ABORT) abort();
  if (ctx.output.file != NO_FILE || ctx.ui.busy || ctx.escape || ctx.input.solid) abort();
  file_close(ctx.input.archive_file);
  ctx.input.archive_file = NO_FILE;

  check_nothing_written_outside(p);
  std::error_code ignored;
  std::filesystem::remove_all(p.target, ignored);
  return 0;
}
