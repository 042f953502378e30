// Both table builders on one table of codes, each row naming the result the
// builders must give: a complete code, one without symbols, incomplete codes
// that fit the wanted width and ones that do not, an over-subscribed code,
// and codes for which the table space has no room left, at the first level
// or at a sub-table. A refusal builds nothing and leaves the table space as
// it was. The exact builder's results are checked against the reference
// builder's too.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "codec/code_table.h"
#include "codec/fast_table.h"
#include "reference_inflate.h"

namespace {

struct BuildCase {
  std::string name;
  std::vector<uint16_t> lengths;
  int wanted_bits;
  // Slots of the table space left free before the build; 0 for all of them.
  uint32_t free_slots;
  TableResult result;
  // The first-level width the exact tables get (the fast builder reports it too).
  int exact_bits;
};

const std::vector<BuildCase> CASES = {
    {"no symbols", {0, 0, 0, 0}, 7, 0, TABLE_COMPLETE, 0},
    {"one 1-bit code", {0, 1, 0}, 7, 0, TABLE_COMPLETE, 1},
    {"four 2-bit codes", {2, 2, 2, 2}, 7, 0, TABLE_COMPLETE, 2},
    {"codes longer than the first level", {1, 3, 3, 3, 3}, 2, 0, TABLE_COMPLETE, 2},
    {"incomplete, within the wanted width", {1, 2}, 5, 0, TABLE_INCOMPLETE, 2},
    {"incomplete, wider than the wanted width", {1, 2, 6}, 5, 0, TABLE_INCOMPLETE, 5},
    {"over-subscribed", {1, 1, 1}, 7, 0, TABLE_OVERSUBSCRIBED, 1},
    {"no room for the first level", {1, 3, 3, 3, 3}, 2, 3, TABLE_NO_ROOM, 2},
    {"no room for a sub-table", {1, 3, 3, 3, 3}, 2, 4, TABLE_NO_ROOM, 2},
};

// Builds nothing for a refusal; an incomplete code is built only when it
// fits one table of the wanted width.
bool builds_a_table(const BuildCase& c) {
  if (c.result == TABLE_COMPLETE) return c.exact_bits > 0;
  if (c.result == TABLE_INCOMPLETE) {
    int longest = 0;
    for (uint16_t length : c.lengths) longest = length > longest ? length : longest;
    return longest <= c.wanted_bits;
  }
  return false;
}

uint32_t fill_mark_for(const BuildCase& c) { return c.free_slots ? INFLATE_TABLE_SLOTS - c.free_slots : 0; }

class TableBuilders : public testing::TestWithParam<BuildCase> {
 protected:
  std::unique_ptr<Inflater> inflater_ = std::make_unique<Inflater>();
};

TEST_P(TableBuilders, ExactBuilderNamesTheResult) {
  const BuildCase& c = GetParam();
  Inflater& d = *inflater_;
  d.tables_used = fill_mark_for(c);
  const std::vector<uint16_t> values(c.lengths.size());
  CodeTable first = 12345;
  int bits = c.wanted_bits;
  const TableResult result = build_code_table(d, c.lengths.data(), static_cast<int>(c.lengths.size()), 0, values.data(),
                                              values.data(), first, bits);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(bits, c.exact_bits);
  EXPECT_EQ(first != NO_TABLE, builds_a_table(c));
  if (!builds_a_table(c)) {
    EXPECT_LE(d.tables_used, fill_mark_for(c) ? fill_mark_for(c) : 1) << "the table space was left changed";
  }
  if (c.result != TABLE_NO_ROOM) {
    const ReferenceCode reference = reference_build_code_table(c.lengths.data(), static_cast<int>(c.lengths.size()), 0,
                                                               values.data(), values.data(), c.wanted_bits);
    EXPECT_EQ(static_cast<int>(reference.result), static_cast<int>(c.result)) << "the reference builder";
  }
}

TEST_P(TableBuilders, FastBuilderNamesTheResult) {
  const BuildCase& c = GetParam();
  Inflater& d = *inflater_;
  d.tables_used = fill_mark_for(c);
  const std::vector<uint16_t> values(c.lengths.size());
  // A first level as wide as the exact one, so that the same codes need sub-tables.
  FastCode code = {12345, c.wanted_bits, c.wanted_bits};
  const TableResult result =
      build_fast_table(d, c.lengths.data(), static_cast<int>(c.lengths.size()), 0, values.data(), values.data(), code);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(code.exact_bits, c.exact_bits);
  EXPECT_EQ(code.first != NO_TABLE, builds_a_table(c));
  if (!builds_a_table(c)) {
    EXPECT_LE(d.tables_used, fill_mark_for(c) ? fill_mark_for(c) : 1) << "the table space was left changed";
  }
}

std::string case_name(const testing::TestParamInfo<BuildCase>& param) {
  std::string name;
  for (char ch : param.param.name) name += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Codes, TableBuilders, testing::ValuesIn(CASES), case_name);

}  // namespace
