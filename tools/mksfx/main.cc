// mksfx: makes a self-extractor from a stub and a ZIP file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "sfx_image.h"
#include "startup/image_layout.h"
#include "zip_archive.h"

namespace {

constexpr char USAGE[] = R"(usage: mksfx [options] --stub STUB -o OUTPUT ARCHIVE.zip

Makes a self-extractor: a copy of STUB (tovrin-sfx.exe for Windows, tovrin-sfx
for Linux) that carries ARCHIVE.zip, a ZIP file made by any standard tool.
The output is itself a valid ZIP file for standard readers.

options:
  --stub STUB          the stub to build on (required)
  -o, --output OUTPUT  the self-extractor to write (required)
  --auto               unzip at once into the folder, without asking, and close
                       (the command-line switch /NOAUTO turns this off)
  --overwrite          "Overwrite files without prompting" starts checked
  --folder DIR         the folder offered for unzipping (at most 260 characters;
                       "." is the folder that holds the self-extractor; empty:
                       the TEMP folder)
  --message TEXT       a message shown when the self-extractor starts (at most
                       513 characters)
  --question KIND      ask the start-up message as a question that can end the
                       program: yes-no or ok-cancel
  --title TEXT         a title (at most 64 characters) for the start-up message
                       box and, with --dialog-title, the main window
  --dialog-title       the main window's title is --title, or "Setup" without one
  --info TEXT          the text shown for the command-line request -info (at
                       most 511 characters)
  --crc-after-headers  leave the executable headers out of the image check, so
                       that the result can be signed (Authenticode)
  --no-crc             leave out the image check altogether
  -h, --help           this text

The archive's entries are laid out anew: local headers are completed from the
central directory and data descriptors written in their 16-byte form, so that
archives from streaming writers extract too. Archives that need a password are
marked as such. ZIP64 archives and split archives are not supported.
)";

struct Arguments {
  std::string stub, output, archive;
  SfxOptions options;
};

Bytes read_file(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes through a temporary file, so that a failure leaves no output behind.
void write_output(const std::string& path, const Bytes& image, const std::string& stub) {
  std::string temporary = path + ".mksfx-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      out.close();
      unlink(temporary.c_str());
      throw std::runtime_error("cannot write " + path);
    }
  }
  struct stat st;
  chmod(temporary.c_str(), stat(stub.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0111 : 0755);
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

Arguments parse(int argc, char** argv) {
  Arguments a;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      fputs(USAGE, stdout);
      exit(0);
    } else if (arg == "--stub") {
      a.stub = value(i);
    } else if (arg == "-o" || arg == "--output") {
      a.output = value(i);
    } else if (arg == "--auto") {
      a.options.flags |= SFX_AUTO;
    } else if (arg == "--overwrite") {
      a.options.flags |= SFX_OVERWRITE;
    } else if (arg == "--folder") {
      a.options.folder = value(i);
    } else if (arg == "--message") {
      a.options.start_message = value(i);
    } else if (arg == "--question") {
      std::string kind = value(i);
      if (kind == "yes-no") {
        a.options.flags |= SFX_START_QUESTION;
      } else if (kind == "ok-cancel") {
        a.options.flags |= SFX_START_QUESTION | SFX_START_OK_CANCEL;
      } else {
        throw std::runtime_error("--question takes yes-no or ok-cancel");
      }
    } else if (arg == "--title") {
      a.options.title = value(i);
      a.options.flags |= SFX_TITLE;
    } else if (arg == "--dialog-title") {
      a.options.flags |= SFX_DIALOG_TITLE;
    } else if (arg == "--info") {
      a.options.info = value(i);
    } else if (arg == "--crc-after-headers") {
      a.options.flags |= SFX_CRC_AFTER_HEADERS;
    } else if (arg == "--no-crc") {
      a.options.check_crc = false;
    } else if (!arg.empty() && arg[0] == '-') {
      throw std::runtime_error("unknown option " + arg + " (see mksfx --help)");
    } else if (a.archive.empty()) {
      a.archive = arg;
    } else {
      throw std::runtime_error("more than one archive given: " + a.archive + " and " + arg);
    }
  }
  if (a.stub.empty() || a.output.empty() || a.archive.empty())
    throw std::runtime_error("give --stub STUB, -o OUTPUT and one ARCHIVE.zip (see mksfx --help)");
  if ((a.options.flags & SFX_START_QUESTION) && a.options.start_message.empty())
    throw std::runtime_error("--question needs --message");
  if (a.output == a.stub || a.output == a.archive || same_file(a.output, a.stub) || same_file(a.output, a.archive))
    throw std::runtime_error("the output must not be one of the inputs");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Arguments a = parse(argc, argv);
    Bytes stub = read_file(a.stub, "stub");
    ZipArchive archive = read_zip(a.archive);
    Bytes image = make_image(stub, archive, a.options);
    write_output(a.output, image, a.stub);
  } catch (const std::exception& e) {
    fprintf(stderr, "mksfx: %s\n", e.what());
    return 1;
  }
  return 0;
}
