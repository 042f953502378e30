/*
 * Compares the production decoder with the reference decoder over the same stream from the same
 * saved state, and reports disagreements as gtest failures. check snapshots the reference state
 * and lets the reference decode, which advances reference_. It then resets the production context
 * to the snapshot before each of the two production runs, so both start where the reference
 * started. Their end state is then compared with where the reference ended. reference_ persists
 * across calls, so successive streams share one window.
 */
#include "differ.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // The high nibble comes first, so 0x3c becomes "3c".
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Where two byte strings first differ, for messages that stay short.
std::string first_difference(const Bytes& got, const Bytes& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

}  // namespace

// Seeds the reference window from the new context's window, so the two start identical.
Differ::Differ() { reference_.window.assign(ctx_->window, ctx_->window + INFLATE_WINDOW_SIZE); }

ReferenceOutcome Differ::check(const Bytes& stream, const std::string& label) {
  const ReferenceState before = reference_;
  ReferenceOutcome want = reference_inflate(stream, reference_);

  restore(before);
  // Leaving room for one byte more than the reference produced makes any extra output appear in
  // got.output and fail the comparison.
  InflateOutcome memory = inflate_in_memory(*ctx_, stream, want.output.size() + 1);
  compare("memory", memory, want, stream, label);

  restore(before);
  InflateOutcome files = inflate_in_pieces(*ctx_, stream);
  compare("files", files, want, stream, label);
  return want;
}

void Differ::restore(const ReferenceState& state) {
  memcpy(ctx_->window, state.window.data(), INFLATE_WINDOW_SIZE);
  ctx_->input_byte = state.input_byte;
}

void Differ::compare(const char* path, const InflateOutcome& got, const ReferenceOutcome& want, const Bytes& stream,
                     const std::string& label) {
  // The console build's buffer leaves nothing for the next stream to read.
  const bool same_window =
      reference_.buffer != 0 || memcmp(ctx_->window, reference_.window.data(), INFLATE_WINDOW_SIZE) == 0;
  // The production side's consumed count is matched against the reference's pulls. One table slot
  // may stay in use.
  if (got.result == want.result && got.output == want.output && got.input_consumed == want.pulls &&
      got.dry_pulls == want.dry_pulls && same_window && ctx_->input_byte == reference_.input_byte &&
      ctx_->tables_used <= 1)
    return;
  // After ten reports, further failures are still counted but not printed.
  if (++failures_ > 10) return;  // enough to go on
  ADD_FAILURE() << label << " (" << path << ", " << stream.size() << " bytes"
                << (stream.size() <= 200 ? ": " + hex(stream) : std::string()) << ")\n"
                << "  result " << got.result << " vs " << want.result << "\n"
                << "  output " << first_difference(got.output, want.output) << "\n"
                << "  consumed " << got.input_consumed << " vs " << want.pulls << "\n"
                << "  dry pulls " << got.dry_pulls << " vs " << want.dry_pulls << "\n"
                << "  window " << (same_window ? "same" : "differs") << ", source cell " << ctx_->input_byte << " vs "
                << reference_.input_byte << "\n"
                << "  table slots left in use " << ctx_->tables_used;
}
