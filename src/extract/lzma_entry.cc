#include "extract/lzma_entry.h"

#include "extract/entry_workers.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "session/reports.h"
#include "session/run_context.h"

void report_lzma_stream(RunContext& ctx, MessageForLeading<const char*, unsigned long, unsigned long> message,
                        const char* name, uint32_t number, uint32_t other) {
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, stored_message(ctx.messages, message.number), name,
              static_cast<unsigned long>(number), static_cast<unsigned long>(other));
  fatal_report(ctx, ctx.scratch_text);
}

LzmaDecoder* open_lzma_stream(RunContext& ctx, const char* name, InflateSource& source, LzmaStream& stream,
                              LzmaBlock& block) {
  const UnlzmaResult header = read_lzma_header(source, stream.properties);
  if (header == UNLZMA_DICTIONARY_TOO_LARGE)
    report_lzma_stream(ctx, MSG_LZMA_DICTIONARY_TOO_LARGE, name, stream.properties.dictionary_size,
                       LZMA_DICTIONARY_LIMIT);
  if (header != UNLZMA_OK) return nullptr;
  stream.window_size = lzma_window_size(stream.properties, stream.size);
  const size_t bytes = lzma_block_bytes(stream);
  void* const memory = hold_lzma_window(ctx, block, stream.window_size, bytes);
  if (!memory) report_lzma_stream(ctx, MSG_LZMA_NO_MEMORY, name, static_cast<uint32_t>(bytes), 0);
  stream.window = static_cast<uint8_t*>(memory) + sizeof(LzmaDecoder);
  return static_cast<LzmaDecoder*>(memory);
}

// The decoder and its window are the thread's own block: the window is no
// larger than the entry's data, nor than its dictionary. A failed read or
// write on the main thread leaves it to the end of the run, as it leaves the
// run; a worker gives its budget back at its resume point.
bool decode_lzma_entry(RunContext& ctx, EntrySource& source, EntrySink& sink) {
  LzmaStream stream;
  stream.size = ctx.entry.size;
  stream.end_marker = (ctx.entry.header.flags & FLAG_LZMA_END_MARKER) != 0;
  LzmaDecoder* const decoder = open_lzma_stream(ctx, ctx.entry.display, source, stream, ctx.workers.lzma_block);
  if (!decoder) return false;
  const UnlzmaResult result = unlzma_stream(*decoder, stream, source, sink);
  release_lzma_window(ctx);
  // A stream that ends before the entry's size, or goes on past it, is
  // told as Deflate's is.
  if (result == UNLZMA_PAST_SIZE || result == UNLZMA_EARLY_END)
    report_with_path(ctx, MSG_WRONG_SIZE, ctx.entry.display);
  return result == UNLZMA_OK;
}
