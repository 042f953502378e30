// The message catalogue and dialog templates as the stub stores them: the
// streams decode to exactly their readable sources, without asking past
// their stored length, and every message carries the conversions its
// callers format into it.
#include "resources/resource_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "codec/inflate_memory.h"
#include "codec_harness.h"
#include "resource_source.h"
#include "resources/messages.h"
#include "resources/resource_data.h"
#include "resources/store_layout.h"
#include "test_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> source_catalogue() {
  return read_message_catalogue(source_path("src/resources/messages.txt"));
}

// The store as start-up leaves it, from a decoder never used before.
struct Store {
  TestInflater inflater;
  MessageStore messages{};
  bool decoded = false;
  Store() { decoded = decode_message_store(*inflater, messages); }
  ~Store() {
    if (decoded) release_message_store(messages);
  }
};

TEST(ResourceStore, MessageStreamDecodesToTheCatalogueWithinItsLength) {
  TestInflater inflater;
  Bytes buffer(STORE_BUFFER_SIZE);
  MemoryInflateOutcome out =
      inflate_to_memory(*inflater, message_stream, MESSAGE_STREAM_LENGTH, buffer.data(), STORE_DECODED_LIMIT);
  ASSERT_EQ(out.result, INFLATE_OK);
  EXPECT_EQ(out.produced, MESSAGE_STORE_DECODED_SIZE);
  EXPECT_EQ(inflater->dry_pulls, 0u) << "the stream asks for bytes past its stored length";

  Store store;
  ASSERT_TRUE(store.decoded);
  const std::vector<std::string> expected = source_catalogue();
  ASSERT_EQ(expected.size(), MESSAGE_SLOTS);
  for (uint32_t n = 0; n < MESSAGE_SLOTS; ++n) {
    EXPECT_EQ(stored_message(store.messages, static_cast<int>(n)), expected[n]) << "message " << n;
    for (char c : expected[n]) EXPECT_TRUE(c > 0 && c < 0x7F) << "message " << n << " is not plain ASCII";
  }
}

// The printf conversions of a text, in order: "%s", "%08lx" and so on.
std::vector<std::string> conversions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    size_t end = text.find_first_not_of("-+ #0123456789.l", at + 1);
    if (end == std::string::npos) break;
    found.push_back(text.substr(at, end + 1 - at));
    at = end;
  }
  return found;
}

// The conversions the generator gives each message, which the compile-time
// check of every caller reads (resources/messages.h), against the texts.
TEST(ResourceStore, EveryMessageCarriesTheConversionsItsCallersAreCheckedAgainst) {
  const std::map<std::string, char> letters = {{"%d", 'd'}, {"%u", 'u'}, {"%lu", 'l'}, {"%08lx", 'l'}, {"%s", 's'}};
  const std::vector<std::string> texts = source_catalogue();
  ASSERT_EQ(texts.size(), MESSAGE_SLOTS);
  for (uint32_t n = 0; n < MESSAGE_SLOTS; ++n) {
    std::string kinds;
    for (const std::string& conversion : conversions(texts[n])) {
      ASSERT_TRUE(letters.count(conversion)) << "message " << n << ": " << conversion;
      kinds += letters.at(conversion);
    }
    EXPECT_EQ(MESSAGE_CONVERSIONS[n], kinds) << "message " << n << ": " << texts[n];
  }
}

// What the check lets through, with some of the messages the engine formats.
static_assert(message_takes<const char*, unsigned long, unsigned long>(MSG_BAD_CRC));
static_assert(message_takes<int, const char*>(MSG_INSERT_DISK));
static_assert(message_takes<const char*>(MSG_UNZIPPING) && message_takes<char*>(MSG_UNZIPPING));
static_assert(message_takes<>(MSG_DAMAGED));
// What it refuses: a wrong type, too few arguments, too many, any for a plain text.
static_assert(!message_takes<int>(MSG_UNZIPPING));
static_assert(!message_takes<const char*, unsigned, unsigned long>(MSG_BAD_CRC));
static_assert(!message_takes<const char*, unsigned long>(MSG_BAD_CRC));
static_assert(!message_takes<const char*, const char*>(MSG_UNZIPPING));
static_assert(!message_takes<const char*>(MSG_DAMAGED));
// A report that passes two numbers whether its message shows one or both.
static_assert(message_takes<const char*, unsigned long, unsigned long>(MSG_LZMA_NO_MEMORY, true));
static_assert(!message_takes<const char*, unsigned long, unsigned long>(MSG_LZMA_NO_MEMORY));
static_assert(!message_takes<const char*, int, unsigned long>(MSG_LZMA_NO_MEMORY, true));

TEST(ResourceStore, MainTemplateCopyStaysInsideTheStoreWithZerosBehind) {
  Store store;
  ASSERT_TRUE(store.decoded);
  const auto* blob = reinterpret_cast<const uint8_t*>(store.messages.blob);
  const auto* copy_from = reinterpret_cast<const uint8_t*>(main_dialog_template(store.messages));
  const Bytes main_template = read_dialog_template(source_path("src/resources/main_dialog.dlg"));
  ASSERT_LE(copy_from - blob + MAIN_TEMPLATE_COPY_SIZE, STORE_BUFFER_SIZE);
  ASSERT_LE(main_template.size(), MAIN_TEMPLATE_COPY_SIZE);
  EXPECT_EQ(Bytes(copy_from, copy_from + main_template.size()), main_template);
  EXPECT_EQ(Bytes(copy_from + main_template.size(), copy_from + MAIN_TEMPLATE_COPY_SIZE),
            Bytes(MAIN_TEMPLATE_COPY_SIZE - main_template.size(), 0));
  // Where the stub moves controls in its copy: each control's y.
  std::vector<TemplateControl> controls;
  read_dialog_template(source_path("src/resources/main_dialog.dlg"), &controls);
  ASSERT_EQ(controls.size(), std::size(MAIN_TEMPLATE_CONTROLS));
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(MAIN_TEMPLATE_CONTROLS[i].id, controls[i].id);
    EXPECT_EQ(MAIN_TEMPLATE_CONTROLS[i].y_at, controls[i].y_at);
    EXPECT_EQ(copy_from[controls[i].y_at] | copy_from[controls[i].y_at + 1] << 8, MAIN_TEMPLATE_CONTROLS[i].y);
  }
}

// The password and licence templates are decoded whenever a dialog is
// shown, after the message store and any number of entries have gone
// through the window.
TEST(ResourceStore, DialogTemplatesDecodeAlikeEveryTime) {
  Store store;
  ASSERT_TRUE(store.decoded);
  const Bytes password = read_dialog_template(source_path("src/resources/password_dialog.dlg"));
  const Bytes license = read_dialog_template(source_path("src/resources/license_dialog.dlg"));
  ASSERT_EQ(password.size(), PASSWORD_TEMPLATE_DECODED_SIZE);
  ASSERT_LE(password.size(), PASSWORD_TEMPLATE_SIZE);
  ASSERT_EQ(LICENSE_TEMPLATE_OFFSET % 4, 0u);
  ASSERT_GE(LICENSE_TEMPLATE_OFFSET, password.size());
  auto decode_once = [&] {
    Bytes target(DIALOG_TEMPLATES_SIZE, 0);
    EXPECT_TRUE(decode_dialog_templates(*store.inflater, target.data()));
    EXPECT_EQ(store.inflater->dry_pulls, 0u);
    return target;
  };
  Bytes first = decode_once();
  Bytes padded = password;
  padded.resize(LICENSE_TEMPLATE_OFFSET, 0);
  padded.insert(padded.end(), license.begin(), license.end());
  padded.resize(DIALOG_TEMPLATES_SIZE, 0);
  EXPECT_EQ(first, padded);
  for (auto& b : store.inflater->window) b = 0xA5;
  EXPECT_EQ(decode_once(), first);
}

}  // namespace
