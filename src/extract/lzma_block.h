// A block of an LZMA decoder and its window, kept from stream to stream: by
// each thread that decodes entries, and by a solid image's decoder for its
// second pass.
#pragma once

#include <cstddef>

#include "session/run_context.h"

// `held` where it has `bytes`; else it is let go and made anew, of `bytes`
// or of `least` where that is more. Null without memory. The decoder sets
// its whole model for each stream, and a match reaches only bytes of its own
// stream: a block kept needs no clearing.
void* keep_lzma_block(LzmaBlock& held, size_t bytes, size_t least);
void let_go_of_lzma_block(LzmaBlock& held);
