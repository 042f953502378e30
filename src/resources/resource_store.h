// The stored user-interface resources: the message catalogue with the main
// dialog template, and the password dialog template, each a Deflate stream
// in the stub's read-only data.
#pragma once

#include <cstdint>

#include "resources/messages.h"

struct Inflater;

// Decodes the message catalogue and the main dialog template into memory of
// its own. False when there is no memory or the stream does not decode to
// what fits the store.
bool decode_message_store(Inflater& inflater, MessageStore& store);
void release_message_store(MessageStore& store);
// Decodes the password dialog template, and the licence dialog template
// behind it at LICENSE_TEMPLATE_OFFSET, into `target`, DIALOG_TEMPLATES_SIZE
// bytes of zeroed memory. False when the stream does not decode whole.
bool decode_dialog_templates(Inflater& inflater, uint8_t* target);
