/*
 * Exercises `UnindexedSeenKeys`, which notes ledger row numbers under 64-bit key hashes. `find`
 * offers each candidate row to a predicate in the order noted and returns the first accepted row,
 * or 0 when none is accepted. The tests also cover growth to 100000 entries, which row numbers
 * `add` accepts, and `clear`.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TokvaneCore/Store/UnindexedSeenKeys.hpp"

namespace tokvane {
namespace {

TEST(UnindexedSeenKeys, OffersEveryRowNotedUnderAHashUntilOneHoldsTheKey) {
  UnindexedSeenKeys keys;
  // 0 is the "not found" answer, which is why `add` below refuses row 0.
  EXPECT_EQ(keys.find(42, [](int64_t) { return true; }), 0);

  // Two keys of one hash, and one whose hash shares only its upper half
  // (the half kept): all three are offered, in the order noted.
  const uint64_t shared = 0x1234567890abcdefull;
  const uint64_t other = 0xfedcba0987654321ull;
  ASSERT_TRUE(keys.add(shared, 1));
  ASSERT_TRUE(keys.add(other, 3));
  ASSERT_TRUE(keys.add(shared, 7));
  // Flipping only the low 16 bits leaves the kept upper half unchanged, so row 9 becomes a
  // candidate for `shared` alongside rows 1 and 7.
  ASSERT_TRUE(keys.add(shared ^ 0xffffu, 9));
  EXPECT_EQ(keys.size(), 4u);

  std::vector<int64_t> offered;
  EXPECT_EQ(keys.find(shared,
                      [&](int64_t row) {
                        offered.push_back(row);
                        return row == 7;
                      }),
            7);
  // The search stops at the first accepted row, so row 9 is never offered once 7 is taken.
  EXPECT_EQ(offered, (std::vector<int64_t>{1, 7}));
  offered.clear();
  EXPECT_EQ(keys.find(shared,
                      [&](int64_t row) {
                        offered.push_back(row);
                        return false;
                      }),
            0);
  // With every candidate refused, all three rows are offered, including the colliding 9, and the
  // result is 0.
  EXPECT_EQ(offered, (std::vector<int64_t>{1, 7, 9}));
  EXPECT_EQ(keys.find(other, [](int64_t row) { return row == 3; }), 3);
  // A hash with no row noted under it yields 0.
  EXPECT_EQ(keys.find(0x5555555555555555ull, [](int64_t) { return true; }), 0);
}

TEST(UnindexedSeenKeys, GrowsKeepingEveryRowAndRefusesRowsBeyond32Bits) {
  UnindexedSeenKeys keys;
  constexpr int64_t count = 100000;
  for (int64_t row = 1; row <= count; ++row) {
    ASSERT_TRUE(keys.add(UnindexedSeenKeys::hash("key-" + std::to_string(row)), row));
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(count));
  for (int64_t row = 1; row <= count; ++row) {
    const uint64_t hash = UnindexedSeenKeys::hash("key-" + std::to_string(row));
    // After all the growth, each row must still be offered under its own hash.
    ASSERT_EQ(keys.find(hash, [&](int64_t found) { return found == row; }), row);
  }

  // Rows must lie in 1..0xffffffff. Zero, negatives and 2^32 are refused with false, so a row fits
  // 32 bits and 0 stays free to mean "not found".
  EXPECT_FALSE(keys.add(1, 0));
  EXPECT_FALSE(keys.add(1, -5));
  EXPECT_FALSE(keys.add(1, int64_t{1} << 32));
  EXPECT_TRUE(keys.add(1, 0xffffffffll));
  EXPECT_EQ(keys.find(1, [](int64_t) { return true; }), 0xffffffffll);

  keys.clear();
  EXPECT_EQ(keys.size(), 0u);
  EXPECT_EQ(keys.find(1, [](int64_t) { return true; }), 0);
}

}  // namespace
}  // namespace tokvane
