// The archive's password, held on the heap for the run. Each front-end reads
// it into a buffer of its own and hands it over here.
#pragma once

#include <cstddef>

struct RunContext;

// Overwrites a secret before its memory goes back.
void wipe_secret(volatile char* text, size_t length);
// Makes the text in `typed` (`capacity` bytes) the run's password, in place
// of any earlier one, and wipes all of `typed`. False when no memory was left
// for the copy; the run then has no password.
bool keep_password(RunContext& ctx, char* typed, size_t capacity);
// Wipes and frees the password.
void release_password(RunContext& ctx);
