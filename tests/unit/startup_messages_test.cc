// The message catalogue word for word, in its readable source and in the
// stored stream the stub decodes at start-up, and the resource store around
// it: guard bytes, the main template copy, the password template.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resource_source.h"
#include "resources/literals.h"
#include "resources/memory_decode.h"
#include "resources/messages.h"
#include "resources/resource_data.h"
#include "resources/resource_store.h"
#include "resources/store_layout.h"
#include "compressors.h"
#include "test_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

// nullptr: wording left open; the slot only has to exist.
const char* const EXPECTED_MESSAGES[MESSAGE_SLOTS] = {
    /* 0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /* 1 */ "Please insert disk %d in drive %s.",
    /* 2 */ "Please insert last disk of set in drive %s.",
    /* 3 */ "No disk or invalid disk in drive.\nPlease insert disk number %d.",
    /* 4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.",
    /* 5 */ "No password specified",
    /* 6 */ "Incorrect password specified",
    /* 7 */ "NOAUTO",
    /* 8 */ "Setup",
    /* 9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "File %s is in use by the system.  Skipping ...",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "Error changing to \"Unzip To\" folder",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "\\TEMP",
    /* 19 */
    "This file is intended for use under Windows 95, 98, or a system with compatible long filename support.\nOn "
    "the version of Windows you are currently running, any long filenames will probably be truncated and improper "
    "operation may result.\n\nContinue anyway?",
    /* 20 */ "TEMP=",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "Tovrin",
    /* 24 */ "extensions",
    /* 25 */ "When &done unzipping open: ",
    /* 26 */ nullptr,
    /* 27 */ nullptr,  // a fixed first line, checked below
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ "Error in folder name specfied on the command line.",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */
    "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder specified in the "
    "\"Unzip To Folder\" field. This folder will be created if it does not exist.\n\nYou can also unzip this file "
    "with a standard zip utility like Tovrin or PKUNZIP.",
    /* 39 */
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try "
    "downloading again.",
    /* 40 */ nullptr,
    /* 41 */ nullptr,
    /* 42 */ nullptr,
    /* 43 */ nullptr,  // the creator notice; 44 repeats it
    /* 44 */ nullptr,
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Cannot use command file %s\nWindows does not have a program associated to run with it.",
    /* 47 */ "TMP=",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Tovrin Self-Extractor cannot process this\nZip file.",
    /* 51 */ "this self-extractor file",
};

// Checks a list of texts against EXPECTED_MESSAGES: the exact count, exact wording wherever a slot
// gives one, and plain characters throughout. Slots 27, 43 and 44 get checks of their own.
// SCOPED_TRACE labels each failure with where, so the source and decoded-store callers can be told
// apart.
void expect_catalogue(const std::vector<std::string>& texts, const char* where) {
  SCOPED_TRACE(where);
  // An assertion, so that the indexing below stays within texts.
  ASSERT_EQ(texts.size(), MESSAGE_SLOTS);
  for (uint32_t n = 0; n < MESSAGE_SLOTS; ++n) {
    if (EXPECTED_MESSAGES[n]) {
      EXPECT_EQ(texts[n], EXPECTED_MESSAGES[n]) << "message " << n;
    }
    // Any byte above 0x7E fails, whether char is signed (it reads as negative) or unsigned; a zero
    // byte fails as well, since it would cut the text short in the zero-terminated store.
    for (char c : texts[n]) EXPECT_TRUE(c > 0 && c < 0x7F) << "message " << n << " is not plain ASCII";
  }
  // rfind from position 0 is a starts-with test.
  EXPECT_EQ(texts[27].rfind("Tovrin not found on your system.\n\n", 0), 0u) << texts[27];
  // Something must follow the fixed first line.
  EXPECT_GT(texts[27].size(), strlen("Tovrin not found on your system.\n\n"));
  EXPECT_FALSE(texts[43].empty());
  EXPECT_EQ(texts[44], texts[43]);
}

// The store as the stub holds it after start-up.
struct DecodedStore {
  // Zeroed, and exactly the stub's store size.
  Bytes buffer = Bytes(STORE_BUFFER_SIZE, 0);
  // The count decode_to_buffer reports.
  uint32_t decoded = 0;
  // Copied from the context after decoding.
  uint16_t dry_pulls = 0;
};

// Decodes the stored message stream into a fresh buffer, as start-up does.
DecodedStore decode_store(RunContext& ctx) {
  DecodedStore store;
  store.decoded = decode_to_buffer(ctx, message_stream, MESSAGE_STREAM_LENGTH, store.buffer.data(), STORE_BUFFER_SIZE);
  store.dry_pulls = ctx.dry_pulls;
  return store;
}

TEST(MessageCatalogue, SourceHoldsEveryTextExactly) {
  expect_catalogue(read_message_catalogue(source_path("src/resources/messages.txt")), "messages.txt");
}

TEST(MessageCatalogue, StoredStreamHoldsEveryTextExactly) {
  TestContext ctx;
  DecodedStore store = decode_store(*ctx);
  // The decoded size must match exactly, so no text is missing or extra.
  ASSERT_EQ(store.decoded, MESSAGE_STORE_DECODED_SIZE);
  EXPECT_EQ(store.dry_pulls, 0) << "the stream asks for bytes past its stored length";

  // The texts lie one after another, each ended by its zero byte, and the
  // offsets name exactly where each begins.
  std::vector<std::string> texts;
  // The first text starts at the very beginning of the store.
  EXPECT_EQ(message_offsets[0], 0u);
  for (uint32_t n = 0; n < MESSAGE_SLOTS; ++n) {
    // std::string reads up to the text's zero byte.
    const char* text = reinterpret_cast<const char*>(store.buffer.data() + message_offsets[n]);
    texts.emplace_back(text);
    // Each text starts just past the previous text's terminator, so a 5-character text at 0 puts
    // the next at 6; message_offsets has MESSAGE_SLOTS + 1 entries.
    EXPECT_EQ(message_offsets[n + 1], message_offsets[n] + texts.back().size() + 1) << "message " << n;
  }
  expect_catalogue(texts, "decoded store");
  // The decoded store and the readable source agree text for text, including the slots whose
  // wording is left open.
  EXPECT_EQ(texts, read_message_catalogue(source_path("src/resources/messages.txt")));
}

TEST(MessageCatalogue, FixedTextsKeepTheirSpacing) {
  // These exact strings hold doubled spaces and spacing that must stay as they are.
  EXPECT_STREQ(PROGRAM_TITLE, "Tovrin Self-Extractor");
  EXPECT_STREQ(HEADER_CORRUPT_TEXT,
               "Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
  // Two spaces after "cause:", checked on their own so that a failure shows where.
  EXPECT_NE(std::string(HEADER_CORRUPT_TEXT).find("Possible cause:  bad"), std::string::npos);
  EXPECT_STREQ(READ_ERROR_SUFFIX, " <%d>");
  EXPECT_STREQ(NOT_ENOUGH_MEMORY_TEXT, "not enough memory");
  EXPECT_STREQ(NO_MEMORY_FOR_RESOURCES_TEXT, "no memory for resources");
  // Three spaces before "If", in the expected damaged-file message.
  EXPECT_NE(std::string(EXPECTED_MESSAGES[MSG_DAMAGED]).find("created.   If you downloaded"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The resource store

TEST(ResourceStore, StartUpDecodingKeepsItsGuardsAndTheTemplateCopyFits) {
  TestContext ctx;
  // The catalogue pointer, restored at the end.
  const char* catalogue_blob = ctx->message_blob;
  // decode_message_store must print nothing, so stderr is captured.
  testing::internal::CaptureStderr();
  // An escape during decoding returns here as a nonzero value rather than leaving the test.
  int escape = run_with_resume_point(*ctx, [&] { decode_message_store(*ctx); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(escape, 0);
  // After decoding, message_blob points at the new store rather than the catalogue.
  ASSERT_NE(ctx->message_blob, catalogue_blob);
  const auto* blob = reinterpret_cast<const uint8_t*>(ctx->message_blob);

  // The two guard bytes in the store's last two positions must survive decoding.
  EXPECT_EQ(blob[STORE_BUFFER_SIZE - 2], STORE_GUARD_FIRST);
  EXPECT_EQ(blob[STORE_BUFFER_SIZE - 1], STORE_GUARD_SECOND);
  for (uint32_t n = 0; n < MESSAGE_SLOTS; ++n)
    if (EXPECTED_MESSAGES[n]) {
      // message_text now resolves each slot through the decoded store.
      EXPECT_STREQ(message_text(*ctx, static_cast<int>(n)), EXPECTED_MESSAGES[n]);
    }

  // The main dialog runs from a 1024-byte copy of the template's start: the
  // copy stays inside the store, and what lies behind the template is zero.
  const Bytes main_template = read_dialog_template(source_path("src/resources/main_dialog.dlg"));
  // The main dialog template lies in the store as the text of slot MAIN_DIALOG_TEMPLATE.
  const auto* copy_from = reinterpret_cast<const uint8_t*>(message_text(*ctx, MAIN_DIALOG_TEMPLATE));
  // The whole copy must end before the two guard bytes.
  ASSERT_LE(copy_from - blob + MAIN_TEMPLATE_COPY_SIZE, STORE_BUFFER_SIZE - 2);
  ASSERT_LE(main_template.size(), MAIN_TEMPLATE_COPY_SIZE);
  EXPECT_EQ(Bytes(copy_from, copy_from + main_template.size()), main_template);
  // The rest of the copy, past the template, must be zero.
  EXPECT_EQ(Bytes(copy_from + main_template.size(), copy_from + MAIN_TEMPLATE_COPY_SIZE),
            Bytes(MAIN_TEMPLATE_COPY_SIZE - main_template.size(), 0));

  // Releases the store and points message_blob back at the catalogue it held before decoding.
  release_message_store(*ctx);
  ctx->message_blob = catalogue_blob;
}


// A stored stream that decodes to `size` bytes, into a store buffer of
// exactly STORE_BUFFER_SIZE bytes with its guards set, as start-up does it.
TEST(ResourceStore, GuardsShowAStoreThatDecodesTooLong) {
  // For each decoded size, which guard bytes are expected to keep their values. One byte past
  // STORE_DECODED_LIMIT overwrites the first guard only, and a full buffer overwrites both.
  struct Case {
    uint32_t decoded_size;
    bool first_guard_kept, second_guard_kept;
  } cases[] = {
      {STORE_DECODED_LIMIT, true, true},
      {STORE_DECODED_LIMIT + 1, false, true},
      {STORE_BUFFER_SIZE, false, false},
      {STORE_BUFFER_SIZE + 3000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoded_size);
    TestContext ctx;
    Bytes text(c.decoded_size);
    // Letters repeating every 23 bytes.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 23);
    const Bytes stream = zlib_raw(text);
    // Exact-size blocks, so that AddressSanitizer sees a write past the
    // buffer or a read past the stream.
    auto* buffer = static_cast<uint8_t*>(calloc(1, STORE_BUFFER_SIZE));
    auto* input = static_cast<uint8_t*>(malloc(stream.size()));
    memcpy(input, stream.data(), stream.size());
    // The guards go in the last two bytes, as start-up places them.
    buffer[STORE_BUFFER_SIZE - 2] = STORE_GUARD_FIRST;
    buffer[STORE_BUFFER_SIZE - 1] = STORE_GUARD_SECOND;

    uint32_t decoded = decode_to_buffer(*ctx, input, static_cast<uint32_t>(stream.size()), buffer, STORE_BUFFER_SIZE);
    // The reported count is the stream's full decoded length, even where that passes the buffer.
    EXPECT_EQ(decoded, c.decoded_size);
    EXPECT_EQ(buffer[STORE_BUFFER_SIZE - 2] == STORE_GUARD_FIRST, c.first_guard_kept);
    EXPECT_EQ(buffer[STORE_BUFFER_SIZE - 1] == STORE_GUARD_SECOND, c.second_guard_kept);
    // In every case the bytes up to STORE_DECODED_LIMIT match the text.
    EXPECT_EQ(memcmp(buffer, text.data(), STORE_DECODED_LIMIT), 0);
    free(input);
    free(buffer);
  }
}

// The password template decodes to the same bytes every time, even with a message store decode in
// between.
TEST(ResourceStore, PasswordTemplateDecodesAlikeEveryTime) {
  TestContext ctx;
  const Bytes expected = read_dialog_template(source_path("src/resources/password_dialog.dlg"));
  // The template decodes to its expected size exactly and fits its slot.
  ASSERT_EQ(expected.size(), PASSWORD_TEMPLATE_DECODED_SIZE);
  ASSERT_LE(expected.size(), PASSWORD_TEMPLATE_SIZE);

  // Each decode gets a fresh zeroed target, so the zero tail checked below shows that nothing was
  // written past the template.
  auto decode_once = [&] {
    Bytes target(PASSWORD_TEMPLATE_SIZE, 0);
    decode_password_template(*ctx, target.data());
    // The decode never pulls past the end of its stream.
    EXPECT_EQ(ctx->dry_pulls, 0);
    return target;
  };
  Bytes first = decode_once();
  EXPECT_EQ(Bytes(first.begin(), first.begin() + static_cast<ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(Bytes(first.begin() + static_cast<ptrdiff_t>(expected.size()), first.end()),
            Bytes(PASSWORD_TEMPLATE_SIZE - expected.size(), 0));
  // The message store decoded in between leaves no trace in the decoder.
  decode_store(*ctx);
  // Two more decodes, after the store decode, must match the first.
  EXPECT_EQ(decode_once(), first);
  EXPECT_EQ(decode_once(), first);
}

}  // namespace
