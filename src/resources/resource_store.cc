/*
 * Inflates the stored message catalogue and dialog templates into memory, refusing any stream
 * whose decoded size goes past its limit.
 */
#include "resources/resource_store.h"

#include "codec/inflate_memory.h"
#include "platform/platform.h"
#include "resources/resource_data.h"
#include "resources/store_layout.h"

bool decode_message_store(Inflater& inflater, MessageStore& store) {
  // Zeroed, so at least the two bytes past STORE_DECODED_LIMIT stay zero behind the decoded data.
  uint8_t* buffer = static_cast<uint8_t*>(allocate_zeroed(STORE_BUFFER_SIZE));
  if (!buffer) return false;
  MemoryInflateOutcome decoded =
      inflate_to_memory(inflater, message_stream, MESSAGE_STREAM_LENGTH, buffer, STORE_DECODED_LIMIT);
  // A count above the limit means the stream decoded longer than the store allows.
  if (decoded.result != INFLATE_OK || decoded.produced > STORE_DECODED_LIMIT) {
    release_memory(buffer);
    return false;
  }
  // Converts only the messages, up to where the main dialog template begins, leaving the
  // template's bytes as decoded.
  oem_to_ansi_in_place(reinterpret_cast<char*>(buffer), message_offsets[MESSAGE_SLOTS]);
  store.blob = reinterpret_cast<const char*>(buffer);
  store.offsets = message_offsets;
  return true;
}

void release_message_store(MessageStore& store) {
  release_memory(const_cast<char*>(store.blob));
  store.blob = nullptr;
}

bool decode_dialog_templates(Inflater& inflater, uint8_t* target) {
  MemoryInflateOutcome decoded = inflate_to_memory(inflater, dialog_templates_stream, DIALOG_TEMPLATES_STREAM_LENGTH,
                                                   target, DIALOG_TEMPLATES_SIZE);
  return decoded.result == INFLATE_OK && decoded.produced <= DIALOG_TEMPLATES_SIZE;
}
