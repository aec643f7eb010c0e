/*
 * Checks CodepointSet against std::set as a reference: the same ranges must give the same size,
 * sorted members and membership, and sets built differently over the whole 32-bit range must
 * compare equal.
 */
#include "base/codepoints.h"

#include <gtest/gtest.h>

#include <set>

namespace kw {
namespace {

// The same insertions into the set and into std::set must give the same members.
TEST(CodepointSet, RangesAgreeWithAPlainSet) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  };
  const Case cases[] = {
      {"one code", {{0x41, 0x41}}},
      {"across a word", {{60, 70}}},
      {"across a page", {{4090, 4100}}},
      {"whole page then inside it", {{4096, 8191}, {5000, 5001}, {4096, 4096}}},
      {"overlapping", {{10, 5000}, {4000, 9000}, {1, 20}}},
      {"reversed is empty", {{9, 3}}},
      {"up to the end of Unicode and beyond", {{0x10FFF0, 0x110005}, {0x110003, 0x110010}}},
      {"touching ranges beyond Unicode", {{0x200000, 0x200002}, {0x200003, 0x200004}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodepointSet set;
    std::set<std::uint32_t> plain;
    for (auto [first, last] : c.ranges) {
      set.insert_range(first, last);
      // A 64-bit counter lets `cp <= last` end even when last is 0xFFFFFFFF; a reversed range like
      // {9, 3} runs no iterations, so plain stays empty.
      for (std::uint64_t cp = first; cp <= last; ++cp) plain.insert(static_cast<std::uint32_t>(cp));
    }
    EXPECT_EQ(set.size(), plain.size());
    EXPECT_EQ(set.to_vector(), std::vector<std::uint32_t>(plain.begin(), plain.end()));
    for (std::uint32_t cp : plain) EXPECT_TRUE(set.contains(cp));
  }
}

TEST(CodepointSet, AllOfUnicodeAndEquality) {
  CodepointSet all, pieces;
  all.insert_range(0, 0xFFFFFFFF);
  // 2^32 members do not fit in 32 bits, so size() must return a wider count.
  EXPECT_EQ(all.size(), 0x100000000u);
  all.insert_range(0, 0x10FFFF);
  EXPECT_EQ(all.size(), 0x100000000u) << "a full page takes nothing more";
  pieces.insert_range(0x110000, 0xFFFFFFFF);
  // Counts down from 0x10FFFF through 0; the decrement after 0 wraps to 0xFFFFFFFF and ends the
  // loop, so 0 is included.
  for (std::uint32_t cp = 0x10FFFF; cp != 0xFFFFFFFF; --cp) pieces.insert(cp);
  EXPECT_TRUE(all == pieces);
  // 0 is already present, so this duplicate insert must leave pieces unchanged.
  pieces.insert_range(0, 0);
  CodepointSet copy = pieces;
  EXPECT_TRUE(copy == pieces);
  CodepointSet other;
  other.insert(7);
  EXPECT_FALSE(other == CodepointSet());
}

}  // namespace
}  // namespace kw
