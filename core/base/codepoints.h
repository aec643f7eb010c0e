// The set of Unicode code points a face maps: a paged bitset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kw {

/// Distinct 32-bit code points with O(1) membership and ascending iteration.
/// Pages of 4096 bits are allocated only where code points lie, so a face mapping all of
/// Unicode needs 272 pages (139 KB) and an empty set none; the page table itself sits behind
/// one pointer, so the set is small to move. Each page keeps its count, so adding a range
/// costs one step per full page it spans. Values above 0x10FFFF (which a damaged cmap may
/// list) are kept as disjoint ranges, so a hostile table cannot make the set grow by one entry
/// per value.
class CodepointSet {
 public:
  CodepointSet() = default;
  CodepointSet(const CodepointSet& other);
  CodepointSet& operator=(const CodepointSet& other);
  CodepointSet(CodepointSet&&) noexcept = default;
  CodepointSet& operator=(CodepointSet&&) noexcept = default;
  ~CodepointSet();

  /// Adds one code point.
  void insert(std::uint32_t cp);
  /// Adds every code point from `first` to `last` inclusive (nothing when first > last).
  void insert_range(std::uint32_t first, std::uint32_t last);
  /// Whether the set holds `cp`.
  bool contains(std::uint32_t cp) const;
  /// Number of distinct code points.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  /// Calls `fn(cp)` for every code point in ascending order.
  template <typename Fn>
  void for_each(Fn&& fn) const;
  /// The code points in ascending order.
  std::vector<std::uint32_t> to_vector() const;
  /// Bytes of memory the set holds (pages and ranges).
  std::size_t memory() const;
  /// Whether both sets hold the same code points.
  bool operator==(const CodepointSet& other) const;

 private:
  static constexpr std::uint32_t kPageBits = 4096;
  static constexpr std::uint32_t kPages = 0x110000 / kPageBits;  // 272
  using Page = std::array<std::uint64_t, kPageBits / 64>;
  struct Pages {
    std::array<std::unique_ptr<Page>, kPages> pages{};
    std::array<std::uint16_t, kPages> counts{};  // code points held by each page
  };

  Page& page_for(std::uint32_t cp);
  void insert_in_page(std::uint32_t first, std::uint32_t last);
  void insert_beyond_unicode(std::uint32_t first, std::uint32_t last);

  std::unique_ptr<Pages> pages_;                           // null while no page exists
  std::map<std::uint32_t, std::uint32_t> beyond_unicode_;  // first -> last, disjoint
  std::size_t count_ = 0;
};

template <typename Fn>
void CodepointSet::for_each(Fn&& fn) const {
  for (std::uint32_t p = 0; pages_ && p < kPages; ++p) {
    if (!pages_->pages[p]) continue;
    const Page& page = *pages_->pages[p];
    for (std::uint32_t w = 0; w < page.size(); ++w) {
      std::uint64_t word = page[w];
      while (word != 0) {
        unsigned bit = static_cast<unsigned>(__builtin_ctzll(word));
        fn(p * kPageBits + w * 64 + bit);
        word &= word - 1;
      }
    }
  }
  for (auto [first, last] : beyond_unicode_) {
    for (std::uint64_t cp = first; cp <= last; ++cp) fn(static_cast<std::uint32_t>(cp));
  }
}

}  // namespace kw
