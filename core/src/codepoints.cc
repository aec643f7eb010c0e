/*
 * Holds a set of code points in two forms: values below 0x110000 as bitmaps split into pages, each
 * allocated on its first insert and paired with a count of its set bits, and larger values as a
 * map of disjoint, non-touching ranges from first to last. count_ is the total over both forms,
 * and every insert keeps it in step. Equality compares the counts and ranges first and compares
 * page bits last.
 */
#include "codepoints.h"

#include <algorithm>
#include <bit>

namespace kw {

// Pages are held by unique_ptr, so each allocated page is copied into a new allocation, and an
// absent page stays absent.
CodepointSet::CodepointSet(const CodepointSet& other)
    : page_counts_(other.page_counts_),
      beyond_unicode_(other.beyond_unicode_),
      count_(other.count_) {
  for (std::uint32_t p = 0; p < kPages; ++p) {
    if (other.pages_[p]) pages_[p] = std::make_unique<Page>(*other.pages_[p]);
  }
}

CodepointSet& CodepointSet::operator=(const CodepointSet& other) {
  if (this != &other) *this = CodepointSet(other);
  return *this;
}

CodepointSet::Page& CodepointSet::page_for(std::uint32_t cp) {
  auto& slot = pages_[cp / kPageBits];
  if (!slot) slot = std::make_unique<Page>();
  return *slot;
}

void CodepointSet::insert(std::uint32_t cp) {
  // A value past Unicode is stored as a one-value range.
  if (cp >= 0x110000) return insert_beyond_unicode(cp, cp);
  std::uint64_t& word = page_for(cp)[(cp % kPageBits) / 64];
  std::uint64_t bit = std::uint64_t{1} << (cp % 64);
  // Only a newly set bit raises the counts, so inserting a duplicate leaves count_ unchanged.
  if ((word & bit) == 0) {
    word |= bit;
    ++page_counts_[cp / kPageBits];
    ++count_;
  }
}

void CodepointSet::insert_range(std::uint32_t first, std::uint32_t last) {
  if (first > last) return;
  if (first == last) return insert(first);
  std::uint64_t cp = first;
  // A page at a time inside Unicode; the rare values beyond it as one range.
  while (cp <= last && cp < 0x110000) {
    // 64-bit arithmetic keeps cp = page_last + 1 from wrapping to 0 when last is 0xFFFFFFFF.
    std::uint64_t page_last =
        std::min<std::uint64_t>(last, cp / kPageBits * kPageBits + kPageBits - 1);
    insert_in_page(static_cast<std::uint32_t>(cp), static_cast<std::uint32_t>(page_last));
    cp = page_last + 1;
  }
  if (cp <= last) insert_beyond_unicode(static_cast<std::uint32_t>(cp), last);
}

// [first, last] lies inside one page.
void CodepointSet::insert_in_page(std::uint32_t first, std::uint32_t last) {
  std::uint16_t& held = page_counts_[first / kPageBits];
  // A full page can gain nothing, so its words are not walked.
  if (held == kPageBits) return;
  Page& page = page_for(first);
  for (std::uint32_t cp = first; cp <= last;) {
    std::uint32_t in_word = cp % 64;
    std::uint32_t span = std::min(64 - in_word, last - cp + 1);
    // A shift by 64 is undefined, so a whole word gets its own mask. Example: cp % 64 = 60 with 10
    // values left gives span 4 and mask 0xF << 60.
    std::uint64_t mask =
        span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1) << in_word;
    std::uint64_t& word = page[(cp % kPageBits) / 64];
    // Only bits not already set are counted, so overlapping ranges keep the counts exact.
    auto added = static_cast<std::uint16_t>(std::popcount(mask & ~word));
    held = static_cast<std::uint16_t>(held + added);
    count_ += added;
    word |= mask;
    cp += span;
  }
}

void CodepointSet::insert_beyond_unicode(std::uint32_t first, std::uint32_t last) {
  std::uint64_t lo = first, hi = last;
  // Absorb every stored range that overlaps or touches [lo, hi].
  auto it = beyond_unicode_.upper_bound(first);
  // Steps back to a range that starts before first when it ends at lo - 1 or later. Example: with
  // [0x110000, 0x110005] stored, inserting 0x110006 merges into [0x110000, 0x110006].
  if (it != beyond_unicode_.begin() && std::prev(it)->second + std::uint64_t{1} >= lo) --it;
  while (it != beyond_unicode_.end() && it->first <= hi + 1) {
    lo = std::min<std::uint64_t>(lo, it->first);
    hi = std::max<std::uint64_t>(hi, it->second);
    // Each absorbed range's size is removed and the merged size is added back, so overlaps are
    // never counted twice.
    count_ -= it->second - it->first + 1;
    it = beyond_unicode_.erase(it);
  }
  beyond_unicode_.emplace(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
  count_ += hi - lo + 1;
}

bool CodepointSet::contains(std::uint32_t cp) const {
  if (cp >= 0x110000) {
    auto it = beyond_unicode_.upper_bound(cp);
    return it != beyond_unicode_.begin() && std::prev(it)->second >= cp;
  }
  const auto& page = pages_[cp / kPageBits];
  return page && ((*page)[(cp % kPageBits) / 64] >> (cp % 64) & 1) != 0;
}

bool CodepointSet::operator==(const CodepointSet& other) const {
  if (count_ != other.count_ || page_counts_ != other.page_counts_ ||
      beyond_unicode_ != other.beyond_unicode_) {
    return false;
  }
  for (std::uint32_t p = 0; p < kPages; ++p) {
    // A page with zero bits may be unallocated on either side. Equal nonzero counts mean both
    // sides allocated that page, so dereferencing both is valid.
    if (page_counts_[p] != 0 && *pages_[p] != *other.pages_[p]) return false;
  }
  return true;
}

std::vector<std::uint32_t> CodepointSet::to_vector() const {
  std::vector<std::uint32_t> out;
  out.reserve(count_);
  for_each([&](std::uint32_t cp) { out.push_back(cp); });
  return out;
}

}  // namespace kw
