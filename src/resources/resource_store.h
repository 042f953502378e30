// The stored user-interface resources: the message catalogue with the main
// dialog template, and the password dialog template.
#pragma once

#include <cstdint>

struct RunContext;

// Decodes the message catalogue and the main dialog template into
// ctx.message_blob; a store that does not fit ends the program through the
// header-corrupt report.
void decode_message_store(RunContext& ctx);
void release_message_store(RunContext& ctx);
// Decodes the password dialog template into `target`, PASSWORD_TEMPLATE_SIZE
// bytes of zeroed memory.
void decode_password_template(RunContext& ctx, uint8_t* target);
