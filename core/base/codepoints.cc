/*
 * Holds code points below 0x110000 as bits in 4096-bit pages, which page_for creates only on first
 * use, and holds larger values as disjoint ranges in a map. Every insert keeps three counts in
 * step: the bits themselves, the per-page counts and the total count_. insert_range splits a range
 * at page boundaries, so insert_in_page can skip any page that is already full. Copying duplicates
 * only the pages that exist, and equality treats an allocated empty page the same as a missing
 * one.
 */
#include "base/codepoints.h"

#include <algorithm>
#include <bit>

namespace kw {

// The copy is deep: the page counts are copied whole, but only pages the other set allocated are
// duplicated, so an empty set copies nothing.
CodepointSet::CodepointSet(const CodepointSet& other)
    : beyond_unicode_(other.beyond_unicode_), count_(other.count_) {
  if (!other.pages_) return;
  pages_ = std::make_unique<Pages>();
  pages_->counts = other.pages_->counts;
  for (std::uint32_t p = 0; p < kPages; ++p) {
    if (other.pages_->pages[p]) pages_->pages[p] = std::make_unique<Page>(*other.pages_->pages[p]);
  }
}

CodepointSet& CodepointSet::operator=(const CodepointSet& other) {
  // The copy is built first and then moved in, so an allocation that throws leaves this set
  // unchanged.
  if (this != &other) *this = CodepointSet(other);
  return *this;
}

CodepointSet::~CodepointSet() = default;

// Only inserting paths call this; readers treat a null table or a null page as holding nothing.
CodepointSet::Page& CodepointSet::page_for(std::uint32_t cp) {
  if (!pages_) pages_ = std::make_unique<Pages>();
  auto& slot = pages_->pages[cp / kPageBits];
  if (!slot) slot = std::make_unique<Page>();
  return *slot;
}

void CodepointSet::insert(std::uint32_t cp) {
  // A single value beyond Unicode is stored as the range [cp, cp].
  if (cp >= 0x110000) return insert_beyond_unicode(cp, cp);
  // For example, cp 0x41 (65) lands in page 0, word 65 / 64 = 1, bit 65 % 64 = 1.
  std::uint64_t& word = page_for(cp)[(cp % kPageBits) / 64];
  std::uint64_t bit = std::uint64_t{1} << (cp % 64);
  // Only a bit that was clear raises the counts, so inserting the same value twice changes
  // nothing.
  if ((word & bit) == 0) {
    word |= bit;
    ++pages_->counts[cp / kPageBits];
    ++count_;
  }
}

void CodepointSet::insert_range(std::uint32_t first, std::uint32_t last) {
  if (first > last) return;
  if (first == last) return insert(first);
  std::uint64_t cp = first;
  // A page at a time inside Unicode; the rare values beyond it as one range.
  while (cp <= last && cp < 0x110000) {
    // The end of cp's page, clamped to last: for insert_range(0x0FF0, 0x1010) the passes cover
    // 0x0FF0..0x0FFF and then 0x1000..0x1010. cp is 64-bit so page_last + 1 cannot wrap.
    std::uint64_t page_last =
        std::min<std::uint64_t>(last, cp / kPageBits * kPageBits + kPageBits - 1);
    insert_in_page(static_cast<std::uint32_t>(cp), static_cast<std::uint32_t>(page_last));
    cp = page_last + 1;
  }
  // What is left lies above 0x10FFFF: insert_range(0x10FFFE, 0x110005) sets two bits and stores
  // [0x110000, 0x110005].
  if (cp <= last) insert_beyond_unicode(static_cast<std::uint32_t>(cp), last);
}

// [first, last] lies inside one page.
void CodepointSet::insert_in_page(std::uint32_t first, std::uint32_t last) {
  // A page holding all 4096 bits has nothing to add, so each full page a range spans costs this
  // one check.
  if (pages_ && pages_->counts[first / kPageBits] == kPageBits) return;
  Page& page = page_for(first);
  std::uint16_t& held = pages_->counts[first / kPageBits];
  for (std::uint32_t cp = first; cp <= last;) {
    std::uint32_t in_word = cp % 64;
    // span runs to the end of cp's word or to last, whichever comes first; a full word gets its
    // own mask because shifting 1 by 64 is undefined.
    std::uint32_t span = std::min(64 - in_word, last - cp + 1);
    std::uint64_t mask =
        span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1) << in_word;
    std::uint64_t& word = page[(cp % kPageBits) / 64];
    // Only bits not yet set are counted, so overlapping ranges are counted once; held never
    // exceeds 4096, which fits in 16 bits.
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
  // The range just before may touch the new one: with [0x110000, 0x110004] stored, inserting
  // [0x110005, 0x110008] merges into [0x110000, 0x110008]. The + 1 is done in 64 bits, so
  // 0xFFFFFFFF does not wrap.
  if (it != beyond_unicode_.begin() && std::prev(it)->second + std::uint64_t{1} >= lo) --it;
  while (it != beyond_unicode_.end() && it->first <= hi + 1) {
    lo = std::min<std::uint64_t>(lo, it->first);
    hi = std::max<std::uint64_t>(hi, it->second);
    // The absorbed ranges' lengths come off count_ here and the merged length is added once below,
    // so overlaps are never counted twice.
    count_ -= it->second - it->first + 1;
    it = beyond_unicode_.erase(it);
  }
  beyond_unicode_.emplace(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
  count_ += hi - lo + 1;
}

bool CodepointSet::contains(std::uint32_t cp) const {
  if (cp >= 0x110000) {
    // upper_bound returns the first range starting after cp, so the range before it is the only
    // one that can hold cp.
    auto it = beyond_unicode_.upper_bound(cp);
    return it != beyond_unicode_.begin() && std::prev(it)->second >= cp;
  }
  if (!pages_) return false;
  const auto& page = pages_->pages[cp / kPageBits];
  return page && ((*page)[(cp % kPageBits) / 64] >> (cp % 64) & 1) != 0;
}

std::size_t CodepointSet::memory() const {
  std::size_t bytes = pages_ ? sizeof(Pages) : 0;
  for (std::uint32_t p = 0; pages_ && p < kPages; ++p) {
    if (pages_->pages[p]) bytes += sizeof(Page);
  }
  // A map node holds two 32-bit values beside three pointers and a colour.
  return bytes + beyond_unicode_.size() * 48;
}

bool CodepointSet::operator==(const CodepointSet& other) const {
  // Equal counts do not prove equal contents, so the pages are still compared one by one after
  // these cheap checks.
  if (count_ != other.count_ || beyond_unicode_ != other.beyond_unicode_) return false;
  for (std::uint32_t p = 0; p < kPages; ++p) {
    const Page* mine = pages_ ? pages_->pages[p].get() : nullptr;
    const Page* theirs = other.pages_ ? other.pages_->pages[p].get() : nullptr;
    // A page that was allocated but holds nothing equals no page.
    static const Page kEmpty{};
    if (*(mine ? mine : &kEmpty) != *(theirs ? theirs : &kEmpty)) return false;
  }
  return true;
}

std::vector<std::uint32_t> CodepointSet::to_vector() const {
  std::vector<std::uint32_t> out;
  // count_ includes the values beyond Unicode, which for_each also yields, so the vector never
  // reallocates.
  out.reserve(count_);
  for_each([&](std::uint32_t cp) { out.push_back(cp); });
  return out;
}

}  // namespace kw
