/*
 * Reuses one zeroed block while it is large enough for the request, and otherwise frees it and
 * allocates a new one.
 */
#include "extract/lzma_block.h"

#include "platform/platform.h"

void* keep_lzma_block(LzmaBlock& held, size_t bytes, size_t least) {
  if (held.memory && held.size >= bytes) return held.memory;
  release_memory(held.memory);
  const size_t size = bytes < least ? least : bytes;
  held.memory = allocate_zeroed(size);
  // The size stays 0 when allocation fails, so the next call allocates again.
  held.size = held.memory ? size : 0;
  return held.memory;
}

void let_go_of_lzma_block(LzmaBlock& held) {
  release_memory(held.memory);
  held.memory = nullptr;
  held.size = 0;
}
