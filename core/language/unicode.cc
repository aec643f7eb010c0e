// Unicode block and character names, from ICU's character database.
#include <unicode/uchar.h>

#include <algorithm>

#include "language/language.h"

namespace kw::language {
namespace {

// The highest Unicode code point; larger values have no block or name.
constexpr std::uint32_t kLastCodepoint = 0x10FFFF;

std::string block_words(UBlockCode block) {
  // When the block is `UBLOCK_NO_BLOCK` or ICU has no name for it, the result is "No block".
  const char* name = block == UBLOCK_NO_BLOCK
                         ? nullptr
                         : u_getPropertyValueName(UCHAR_BLOCK, block, U_LONG_PROPERTY_NAME);
  if (name == nullptr) return "No block";
  std::string words = name;
  // ICU's long block names join their words with underscores, so
  // "Miscellaneous_Symbols_And_Arrows" becomes "Miscellaneous Symbols and Arrows" after the loop
  // below.
  std::replace(words.begin(), words.end(), '_', ' ');
  // ICU capitalises every word of its aliases; Unicode's names keep the small words lower.
  for (std::string_view small : {" And ", " Of ", " For "}) {
    for (auto at = words.find(small); at != std::string::npos; at = words.find(small, at + 1)) {
      // The match is surrounded by spaces and its letter is upper-case ASCII, so shifting it
      // lowers it. The search resumes at `at + 1`, so the next match is still found.
      words[at + 1] = static_cast<char>(words[at + 1] - 'A' + 'a');
    }
  }
  return words;
}

}  // namespace

std::vector<BlockGroup> blocks_of(const CodepointSet& set) {
  std::vector<BlockGroup> groups;
  // No block has yet been seen; -1 matches no `UBlockCode`, so the first code point always starts
  // a group.
  int last_block = -1;
  set.for_each([&](std::uint32_t cp) {
    if (cp > kLastCodepoint) return;
    const UBlockCode block = ublock_getCode(static_cast<UChar32>(cp));
    // A group starts whenever the block differs from the previous code point's, so a block forms
    // one group only if its code points arrive together.
    if (groups.empty() || block != last_block) {
      groups.push_back({block_words(block), 0, {}});
      last_block = block;
    }
    BlockGroup& group = groups.back();
    group.count += 1;
    // A code point that directly follows the last range's end extends it: 0x41, 0x42, 0x44 give
    // [0x41,0x42] and [0x44,0x44].
    if (!group.ranges.empty() && group.ranges.back().second + 1 == cp) {
      group.ranges.back().second = cp;
    } else {
      group.ranges.emplace_back(cp, cp);
    }
  });
  return groups;
}

std::optional<std::string> character_name(std::uint32_t cp) {
  if (cp > kLastCodepoint) return std::nullopt;
  char buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_charName(static_cast<UChar32>(cp), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
  if (U_SUCCESS(status) && length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  // Code points without a Unicode name, such as controls, are retried for ICU's extended name, a
  // constructed label in angle brackets.
  length =
      u_charName(static_cast<UChar32>(cp), U_EXTENDED_CHAR_NAME, buffer, sizeof buffer, &status);
  if (U_SUCCESS(status) && length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  return std::nullopt;
}

}  // namespace kw::language
