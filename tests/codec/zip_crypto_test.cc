// Traditional ZIP decryption against archives that Info-ZIP zip and 7-Zip
// make at test time: the password check of the 12-byte encryption header, then
// the entry's data decrypted (in the pieces the entry source reads, then
// deflated ones decoded) and compared with the files put in.
#include "codec/zip_crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }

// One entry as its central directory record and its local header give it.
struct ZipEntry {
  std::string name;
  uint16_t method;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t size;
  uint16_t local_flags;
  uint16_t local_time;
  uint32_t local_crc;
  size_t data_offset;
};

std::vector<ZipEntry> read_zip(const Bytes& zip) {
  std::vector<ZipEntry> entries;
  size_t end = zip.size() < 22 ? 0 : zip.size() - 22;
  while (end > 0 && le32(zip, end) != 0x06054B50u) --end;
  if (zip.size() < 22 || le32(zip, end) != 0x06054B50u) {
    ADD_FAILURE() << "no end of central directory";
    return entries;
  }
  size_t at = le32(zip, end + 16);
  for (uint16_t n = le16(zip, end + 10); n > 0; --n) {
    EXPECT_EQ(le32(zip, at), 0x02014B50u);
    ZipEntry e{};
    e.method = le16(zip, at + 10);
    e.crc = le32(zip, at + 16);
    e.compressed_size = le32(zip, at + 20);
    e.size = le32(zip, at + 24);
    EXPECT_NE(e.compressed_size, 0xFFFFFFFFu) << "Zip64 sizes are not expected here";
    const uint16_t name_length = le16(zip, at + 28);
    e.name.assign(zip.begin() + static_cast<ptrdiff_t>(at + 46),
                  zip.begin() + static_cast<ptrdiff_t>(at + 46 + name_length));
    const size_t local = le32(zip, at + 42);
    EXPECT_EQ(le32(zip, local), 0x04034B50u);
    e.local_flags = le16(zip, local + 6);
    e.local_time = le16(zip, local + 10);
    e.local_crc = le32(zip, local + 14);
    e.data_offset = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    entries.push_back(e);
    at += 46 + name_length + le16(zip, at + 30) + le16(zip, at + 32);
  }
  return entries;
}

uint8_t check_byte(const ZipEntry& e) {
  return static_cast<uint8_t>((e.local_flags & 8) ? e.local_time >> 8 : e.local_crc >> 24);
}

// What the extraction of one entry does: keys from the password, the header
// decrypted and checked, then the data decrypted with the keys as they stand.
struct Extracted {
  bool check_passed = false;
  int result = -1;            // the decoder's, for deflated entries
  bool consumed_all = false;  // the stream ended where the entry's data does
  Bytes output;
};

// What decrypting an entry takes: the CRC-32 table the keys step with, the
// keys, and a decoder for deflated entries.
struct Decryptor {
  Decryptor() { crc32_build_table(crc); }
  Crc32Table crc;
  ZipKeys keys;
  TestInflater inflater;
};

Extracted extract(Decryptor& d, const Bytes& zip, const ZipEntry& e, const std::string& password) {
  Extracted x;
  Bytes header(zip.begin() + static_cast<ptrdiff_t>(e.data_offset),
               zip.begin() + static_cast<ptrdiff_t>(e.data_offset + ENCRYPTION_HEADER_SIZE));
  crypt_init_keys(d.keys, d.crc, password.c_str());
  crypt_decrypt_block(d.keys, header.data(), ENCRYPTION_HEADER_SIZE);
  x.check_passed = header[11] == check_byte(e);
  if (!x.check_passed) return x;

  Bytes data(zip.begin() + static_cast<ptrdiff_t>(e.data_offset + ENCRYPTION_HEADER_SIZE),
             zip.begin() + static_cast<ptrdiff_t>(e.data_offset + e.compressed_size));
  // In refill-sized pieces, as the entry source decrypts them.
  for (size_t at = 0; at < data.size(); at += ENTRY_PIECE)
    crypt_decrypt_block(d.keys, data.data() + at, static_cast<uint32_t>(std::min(ENTRY_PIECE, data.size() - at)));
  if (e.method == 8) {
    InflateOutcome out = inflate_in_pieces(*d.inflater, data);
    x.result = out.result;
    x.consumed_all = out.input_consumed == data.size();
    x.output = std::move(out.output);
  } else {
    EXPECT_EQ(e.method, 0);
    x.result = 0;
    x.consumed_all = true;
    x.output = std::move(data);
  }
  return x;
}

bool intact(const Extracted& x, const ZipEntry& e) {
  return x.result == 0 && x.consumed_all && x.output.size() == e.size &&
         crc32(0, x.output.data(), static_cast<uInt>(x.output.size())) == e.crc;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Contents whose CRC-32 has a high byte of 0xC0 or more, which no DOS time's
// high byte (hour * 8 + minute / 8, at most 0xBF) can equal: with these the
// two check byte rules never agree.
Bytes with_high_crc(Bytes data) {
  data.push_back(0);
  while (crc32(0, data.data(), static_cast<uInt>(data.size())) >> 24 < 0xC0) ++data.back();
  return data;
}

const std::string ONE_CHARACTER = "q";
// 254 bytes, the longest password the dialog takes; for Info-ZIP with bytes
// above 0x7F, which must count as unsigned.
std::string long_password(bool ascii_only) {
  std::string p;
  for (int i = 0; p.size() < 254; ++i) {
    int c = ascii_only ? "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."[i % 65]
                       : 0x21 + (i * 37) % (0xFF - 0x21);
    p += static_cast<char>(c);
  }
  return p;
}

class ZipCrypto : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tovrin-crypt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;

    std::mt19937 rng(11);
    Bytes notes;
    static const char* const words[] = {"entry ", "password ", "key ", "header\n", "stream ", "a ", "the "};
    while (notes.size() < 60000) {
      const char* w = words[rng() % 7];
      notes.insert(notes.end(), w, w + strlen(w));
    }
    Bytes data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    data.insert(data.end(), 3000, 0);
    files_["notes.txt"] = with_high_crc(notes);
    files_["data.bin"] = with_high_crc(data);
    files_["empty.txt"] = {};
    for (const auto& [name, bytes] : files_) {
      std::string path = dir_ + "/" + name;
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      utimbuf when{1623764262, 1623764262};  // a fixed modification time
      ASSERT_EQ(utime(path.c_str(), &when), 0);
    }
  }

  static void TearDownTestSuite() { std::system(("rm -rf " + shell_quoted(dir_)).c_str()); }

  // Runs a command in the temporary folder and reads the archive it made.
  static Bytes make_archive(const std::string& command, const std::string& archive) {
    std::string line = "cd " + shell_quoted(dir_) + " && " + command;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    std::ifstream in(dir_ + "/" + archive, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  }

  static std::string zip(const std::string& password, const std::string& options) {
    return "zip -q -P " + shell_quoted(password) + " " + options;
  }
  static std::string seven_zip(const std::string& password, const std::string& options) {
    return "7z a -bso0 -bsp0 -tzip -mem=ZipCrypto -p" + shell_quoted(password) + " " + options;
  }

  static std::string dir_;
  static std::map<std::string, Bytes> files_;
};

std::string ZipCrypto::dir_;
std::map<std::string, Bytes> ZipCrypto::files_;

struct ArchiveCase {
  const char* archive;
  std::string command;
  std::string password;
  bool descriptor;  // general-purpose bit 3 expected in every local header
  // The local CRC-32 field holds the real CRC, so the two check byte rules
  // give different bytes and the test tells them apart.
  bool rules_differ;
};

// Every entry of each archive passes the check with the right password and
// decrypts to the file put in; with the whole archive walked in one context,
// each entry restarts the keys from the password.
TEST_F(ZipCrypto, ArchivesFromBothToolsDecrypt) {
  const std::string pw = "secret";
  const std::string long_zip = long_password(false), long_7z = long_password(true);
  const ArchiveCase cases[] = {
      {"deflated.zip", zip(ONE_CHARACTER, "deflated.zip notes.txt"), ONE_CHARACTER, true, true},
      {"stored.zip", zip(long_zip, "-0 stored.zip data.bin"), long_zip, true, true},
      // Read from standard input, and written to a pipe: the local header of
      // the latter cannot carry the CRC.
      {"stdin.zip", zip(pw, "stdin.zip - < notes.txt"), pw, true, true},
      {"pipe.zip", zip(pw, "- notes.txt | cat > pipe.zip"), pw, true, false},
      // A deflated entry, a stored one and an empty one (header only).
      {"several.zip", zip(pw, "-n .bin several.zip notes.txt data.bin empty.txt"), pw, true, false},
      {"deflated.7z.zip", seven_zip(ONE_CHARACTER, "deflated.7z.zip notes.txt"), ONE_CHARACTER, false, true},
      {"stored.7z.zip", seven_zip(long_7z, "-mx0 stored.7z.zip data.bin"), long_7z, false, true},
      {"several.7z.zip", seven_zip(pw, "several.7z.zip notes.txt data.bin empty.txt"), pw, false, false},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.archive);
    const Bytes zip = make_archive(c.command, c.archive);
    const std::vector<ZipEntry> entries = read_zip(zip);
    ASSERT_FALSE(entries.empty());
    Decryptor decryptor;
    for (const ZipEntry& e : entries) {
      SCOPED_TRACE(e.name);
      const std::string file = e.name == "-" ? "notes.txt" : e.name;
      ASSERT_EQ(files_.count(file), 1u);
      ASSERT_TRUE(e.local_flags & 1) << "not encrypted";
      ASSERT_EQ((e.local_flags & 8) != 0, c.descriptor) << "the tool no longer writes what this case needs";
      if (c.rules_differ) {
        ASSERT_NE(e.local_crc >> 24, static_cast<uint32_t>(e.local_time >> 8)) << "both rules give one byte";
      }

      Extracted x = extract(decryptor, zip, e, c.password);
      ASSERT_TRUE(x.check_passed) << "check byte " << int(check_byte(e));
      EXPECT_EQ(x.result, 0);
      EXPECT_TRUE(x.output == files_[file]) << "size " << x.output.size() << " vs " << files_[file].size();
      EXPECT_TRUE(intact(x, e));
    }
  }
}

// A wrong password fails the check byte, or, once in 256 for a random header,
// passes it and then yields data that fails the CRC. Near misses of the right
// password: one character more (the terminating NUL must not be a key byte),
// one less, one changed, and the empty password.
TEST_F(ZipCrypto, WrongPasswordsAreRefused) {
  const std::string pw = "secret";
  const std::string long_zip = long_password(false);
  const struct {
    const char* archive;
    std::string command, password;
  } cases[] = {
      {"wrong.zip", zip(pw, "-n .bin wrong.zip notes.txt data.bin"), pw},
      {"wrong-long.zip", zip(long_zip, "wrong-long.zip notes.txt"), long_zip},
      {"wrong.7z.zip", seven_zip(ONE_CHARACTER, "wrong.7z.zip notes.txt data.bin"), ONE_CHARACTER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const Bytes zip = make_archive(c.command, c.archive);
    std::string changed = c.password;
    changed.back() ^= 1;
    const std::string wrong[] = {c.password + "x", c.password.substr(0, c.password.size() - 1), changed, ""};
    Decryptor decryptor;
    for (const ZipEntry& e : read_zip(zip)) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(extract(decryptor, zip, e, c.password).check_passed);
      int refused_by_check = 0;
      for (const std::string& password : wrong) {
        if (password == c.password) continue;
        Extracted x = extract(decryptor, zip, e, password);
        // One wrong password in 256 passes the check byte; what it decrypts
        // to is noise, which may still decode as a short stream (a final
        // fixed block meets an end-of-block code soon enough).
        if (!x.check_passed)
          ++refused_by_check;
        else
          EXPECT_FALSE(intact(x, e)) << "wrong password " << shell_quoted(password) << " accepted";
      }
      EXPECT_GE(refused_by_check, 1);
    }
  }
}

}  // namespace
