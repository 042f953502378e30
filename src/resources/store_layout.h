// The layout of the decoded resource store, shared by the stub and the
// generator that builds the stored streams.
#pragma once

#include <cstdint>

// The store decodes into a zeroed buffer of STORE_BUFFER_SIZE bytes and may
// fill at most STORE_DECODED_LIMIT of them; a stream that decodes longer is
// refused. The zeros behind the main template travel with its copy.
constexpr uint32_t STORE_BUFFER_SIZE = 5832;
constexpr uint32_t STORE_DECODED_LIMIT = STORE_BUFFER_SIZE - 2;
// Where each message begins in the store: 16 bits, half the read-only bytes
// of 32.
using MessageOffset = uint16_t;
static_assert(STORE_BUFFER_SIZE <= UINT16_MAX, "every offset in the store fits a MessageOffset");
// The main dialog runs from a copy of this many bytes from the template's start.
constexpr uint32_t MAIN_TEMPLATE_COPY_SIZE = 1024;
// Where a control of the main dialog stands, from its template: the stub
// moves controls in its copy before the dialog is made.
struct TemplateControl {
  uint16_t id;
  uint16_t y;     // dialog units
  uint32_t y_at;  // the offset of y in the template
};
constexpr uint32_t PASSWORD_TEMPLATE_SIZE = 600;
// The password template, then the licence template behind it, decode
// together into a buffer of this many bytes.
constexpr uint32_t DIALOG_TEMPLATES_SIZE = 800;
