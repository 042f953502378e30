/*
 * Decodes a stream held whole in memory into a caller's block. The source's refill never adds
 * input, and the sink copies what fits while counting every byte, so the outcome gives the result,
 * the total produced and the bytes consumed.
 */
#include "codec/inflate_memory.h"

#include <cstring>

namespace {

struct MemorySink : InflateSink {
  uint8_t* target;
  uint32_t capacity;
  uint32_t produced;
};

bool no_more_input(InflateSource&) { return false; }

void take_into_block(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  MemorySink& sink = static_cast<MemorySink&>(base);
  // Room is 0 once produced reaches capacity: capacity 10 and produced 12 give 0, not a wrapped
  // difference.
  uint32_t room = sink.produced < sink.capacity ? sink.capacity - sink.produced : 0;
  if (room) memcpy(sink.target + sink.produced, bytes, count < room ? count : room);
  // The count may pass the capacity; the position written never does.
  sink.produced = count > UINT32_MAX - sink.produced ? UINT32_MAX : sink.produced + count;
}

}  // namespace

MemoryInflateOutcome inflate_to_memory(Inflater& inflater, const uint8_t* stream, uint32_t length, uint8_t* target,
                                       uint32_t capacity) {
  InflateSource source = {stream, length, no_more_input};
  MemorySink sink;
  sink.take = take_into_block;
  sink.target = target;
  sink.capacity = capacity;
  sink.produced = 0;
  InflateResult result = inflate_stream(inflater, source, sink);
  // Consumed is how far the source's next pointer moved.
  return {result, sink.produced, static_cast<uint32_t>(source.next - stream)};
}
