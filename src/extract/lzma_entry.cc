#include "extract/lzma_entry.h"

#include "codec/lzma_decode.h"
#include "extract/entry_workers.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "session/reports.h"
#include "session/run_context.h"

namespace {

constexpr char DICTIONARY_TOO_LARGE_TEXT[] =
    "%s: the LZMA dictionary of %lu bytes is over this program's limit of %lu bytes";
constexpr char NO_MEMORY_TEXT[] = "%s: not enough memory to decode it (%lu bytes)";

[[noreturn]] void report_entry(RunContext& ctx, const char* format, uint32_t number, uint32_t other) {
  format_text(ctx.scratch_text, sizeof ctx.scratch_text, format, ctx.entry.display, static_cast<unsigned long>(number),
              static_cast<unsigned long>(other));
  fatal_report(ctx, ctx.scratch_text);
}

}  // namespace

bool decodes_lzma() { return true; }

// The decoder and its window are one block, sized for the entry: no larger
// than the entry's data, nor than its dictionary. A failed read or write on
// the main thread leaves it to the end of the run, as it leaves the run; a
// worker lets go of it at its resume point.
bool decode_lzma_entry(RunContext& ctx, EntrySource& source, EntrySink& sink) {
  LzmaStream stream;
  const UnlzmaResult header = read_lzma_header(source, stream.properties);
  if (header == UNLZMA_DICTIONARY_TOO_LARGE)
    report_entry(ctx, DICTIONARY_TOO_LARGE_TEXT, stream.properties.dictionary_size, LZMA_DICTIONARY_LIMIT);
  if (header != UNLZMA_OK) return false;
  stream.size = ctx.entry.size;
  stream.end_marker = (ctx.entry.header.flags & FLAG_LZMA_END_MARKER) != 0;
  stream.window_size = lzma_window_size(stream.properties, stream.size);
  const size_t bytes = sizeof(LzmaDecoder) + stream.window_size;
  void* const block = hold_lzma_window(ctx, stream.window_size, bytes);
  if (!block) report_entry(ctx, NO_MEMORY_TEXT, static_cast<uint32_t>(bytes), 0);
  LzmaDecoder& decoder = *static_cast<LzmaDecoder*>(block);
  stream.window = static_cast<uint8_t*>(block) + sizeof(LzmaDecoder);
  const bool whole = unlzma_stream(decoder, stream, source, sink) == UNLZMA_OK;
  release_lzma_window(ctx);
  return whole;
}
