// How much table space a Huffman code can take with the decoder's layouts:
// goes through every complete code of up to SYMBOLS symbols and lengths up
// to MAX_LENGTH, has the decoder's own builder lay out its tables with a
// first level of WIDTH bits (the fast path's builder with "fast"), and
// prints the largest total in slots. The layout depends only on how many
// codes each length has, so the count vectors are what is enumerated. This is
// how the decoder's table bounds were found:
//
//   table_bound 30 6 15          distance codes: 154 slots
//   table_bound 19 7 7           code-length codes: 128 slots
//   table_bound 30 8 15 fast     the fast path's distance codes
//
// Literal/length codes (286 symbols) are too many to go through this way;
// with a 9-bit or an 11-bit first level their layout has two levels, as
// zlib's has, and zlib's published bounds for them (852 and 2342) hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/code_table.h"
#include "codec/fast_table.h"

namespace {

constexpr int LENGTH_LIMIT = 15;
constexpr int SYMBOL_LIMIT = 288;  // the most the builder takes

int symbols_limit, width_wanted, max_length;
bool fast_layout;
int counts[LENGTH_LIMIT + 2];
long long largest, codes_seen;
int largest_counts[LENGTH_LIMIT + 2];
bool overflowed;
std::unique_ptr<Inflater> inflater = std::make_unique<Inflater>();

// The slots the builder takes for a code with these counts of lengths,
// given to symbols in order; the builder's values do not matter here.
long long slots_for(const int* code_counts) {
  uint16_t lengths[SYMBOL_LIMIT];
  int symbols = 0;
  for (int length = 1; length <= max_length; ++length)
    for (int c = 0; c < code_counts[length]; ++c) lengths[symbols++] = static_cast<uint16_t>(length);
  static const uint16_t NO_VALUES[SYMBOL_LIMIT] = {};
  CodeTable first;
  int width = width_wanted;
  inflater->tables_used = 0;
  FastCode fast = {NO_TABLE, width_wanted, width_wanted};
  const TableResult result = fast_layout
                                 ? build_fast_table(*inflater, lengths, symbols, 0, NO_VALUES, NO_VALUES, fast)
                                 : build_code_table(*inflater, lengths, symbols, 0, NO_VALUES, NO_VALUES, first, width);
  if (result == TABLE_NO_ROOM) {
    overflowed = true;  // more than the decoder's whole table space
    return 0;
  }
  return inflater->tables_used - 1;  // slot 0 stands for "no table"
}

// Chooses the count of codes of `length`, with `left` codes of that length
// still unassigned and `symbols` symbols to give out.
void choose(int length, long long left, int symbols) {
  const long long most = left < symbols ? left : symbols;
  for (long long c = 0; c <= most; ++c) {
    counts[length] = static_cast<int>(c);
    const long long rest = left - c;
    if (rest == 0) {
      if (c > 0) {
        ++codes_seen;
        const long long slots = slots_for(counts);
        if (slots > largest) {
          largest = slots;
          for (int i = 0; i <= LENGTH_LIMIT; ++i) largest_counts[i] = counts[i];
        }
      }
    } else if (length < max_length && rest * 2 <= symbols - c) {
      // Each unassigned code splits in two a level down; each needs a symbol.
      choose(length + 1, rest * 2, symbols - static_cast<int>(c));
    }
    counts[length] = 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && strcmp(argv[4], "fast") == 0)) {
    fprintf(stderr, "usage: table_bound SYMBOLS WIDTH MAX_LENGTH [fast]\n");
    return 2;
  }
  fast_layout = argc == 5;
  symbols_limit = atoi(argv[1]);
  width_wanted = atoi(argv[2]);
  max_length = atoi(argv[3]);
  if (symbols_limit < 2 || symbols_limit > SYMBOL_LIMIT || width_wanted < 1 || max_length < 1 ||
      max_length > LENGTH_LIMIT) {
    fprintf(stderr, "table_bound: out of range\n");
    return 2;
  }
  choose(1, 2, symbols_limit);
  if (overflowed) {
    fprintf(stderr, "table_bound: some code does not fit the decoder's table space of %u slots\n", INFLATE_TABLE_SLOTS);
    return 1;
  }
  printf("%lld\n", largest);
  fprintf(stderr, "%lld complete codes; the largest has these counts of lengths 1..%d:", codes_seen, max_length);
  for (int i = 1; i <= max_length; ++i) fprintf(stderr, " %d", largest_counts[i]);
  fprintf(stderr, "\n");
  return 0;
}
