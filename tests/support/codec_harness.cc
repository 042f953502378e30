/*
 * Runs one Inflater over a stream in the two ways the header describes. The in-memory path decodes
 * a malloc'd copy of the stream into a preset block. The piecewise path goes through an
 * InflateSource and InflateSink whose callbacks hand out slices of at most ENTRY_PIECE bytes and
 * append each take to a vector. Both paths fill an InflateOutcome from the decoder's result, its
 * dry_pulls field and the bytes taken from the stream.
 */
#include "codec_harness.h"

#include <cstdlib>
#include <cstring>

#include "codec/inflate_memory.h"

InflateOutcome inflate_in_memory(Inflater& inflater, const std::vector<uint8_t>& stream, size_t capacity) {
  InflateOutcome outcome{};
  outcome.output.resize(capacity);
  // An empty stream still gets a one-byte block, so malloc is never asked for zero bytes, and the
  // memcpy below is skipped.
  uint8_t* input = static_cast<uint8_t*>(malloc(stream.size() ? stream.size() : 1));
  if (!stream.empty()) memcpy(input, stream.data(), stream.size());
  MemoryInflateOutcome got = inflate_to_memory(inflater, input, static_cast<uint32_t>(stream.size()),
                                               outcome.output.data(), static_cast<uint32_t>(capacity));
  free(input);
  outcome.result = got.result;
  outcome.dry_pulls = inflater.dry_pulls;
  outcome.input_consumed = got.consumed;
  // produced can exceed capacity when output past the block was counted and dropped. For example,
  // capacity 10 and produced 14 keeps 10 bytes.
  outcome.output.resize(got.produced < capacity ? got.produced : capacity);
  return outcome;
}

namespace {

struct PieceSource : InflateSource {
  const std::vector<uint8_t>* stream;
  size_t given;
  std::vector<uint8_t> piece;
};

bool next_piece(InflateSource& base) {
  PieceSource& source = static_cast<PieceSource&>(base);
  const size_t left = source.stream->size() - source.given;
  if (left == 0) return false;
  // A 5000-byte stream gives pieces of 2048, 2048 and 904, then false on the next call.
  const size_t count = left < ENTRY_PIECE ? left : ENTRY_PIECE;
  // A buffer of exactly the piece's size, so that reads past it are seen.
  source.piece.assign(source.stream->begin() + static_cast<ptrdiff_t>(source.given),
                      source.stream->begin() + static_cast<ptrdiff_t>(source.given + count));
  source.piece.shrink_to_fit();
  source.given += count;
  source.next = source.piece.data();
  source.avail = static_cast<uint32_t>(count);
  return true;
}

struct VectorSink : InflateSink {
  std::vector<uint8_t>* output;
  std::vector<uint32_t>* takes;
};

void append(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  VectorSink& sink = static_cast<VectorSink&>(base);
  sink.output->insert(sink.output->end(), bytes, bytes + count);
  // Each call's count is kept separately, so a test can see how the output was split across takes.
  sink.takes->push_back(count);
}

}  // namespace

InflateOutcome inflate_in_pieces(Inflater& inflater, const std::vector<uint8_t>& stream) {
  InflateOutcome outcome{};
  PieceSource source;
  source.next = nullptr;
  source.avail = 0;
  source.refill = next_piece;
  source.stream = &stream;
  source.given = 0;
  VectorSink sink;
  sink.take = append;
  sink.output = &outcome.output;
  sink.takes = &outcome.takes;
  outcome.result = inflate_stream(inflater, source, sink);
  outcome.dry_pulls = inflater.dry_pulls;
  // Bytes handed out minus those left unread in the current piece are the bytes the decoder took.
  outcome.input_consumed = source.given - source.avail;
  return outcome;
}
