// Character searches: the query's code points, and the index of which faces map them.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "base/utf8.h"
#include "library/library.h"

namespace kw::library {
namespace {

constexpr std::uint32_t kLastCodepoint = 0x10FFFF;

bool is_space(std::uint32_t cp) {
  // Uses a fixed list of white space characters rather than a Unicode property lookup.
  return cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The words of the text, split at white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    // `at` holds where the code point began. A space ends the word [start, at) and moves `start`
    // past itself, and runs of spaces add no empty word because `at > start` fails.
    if (is_space(utf8::next(text, pos))) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (pos > start) words.push_back(text.substr(start));
  return words;
}

bool is_notation(std::string_view word) {
  // At least one character must follow "U+", so "U+" alone is searched for as the two characters U
  // and +.
  return word.size() > 2 && (word[0] == 'U' || word[0] == 'u') && word[1] == '+';
}

// One hexadecimal code point of one to six digits, at most U+10FFFF.
std::optional<std::uint32_t> hex_codepoint(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  std::uint32_t cp = 0;
  // Base 16 accepts either letter case. The end check rejects any trailing non-hex character, and
  // "110000" parses but exceeds the limit.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || cp > kLastCodepoint) {
    return std::nullopt;
  }
  return cp;
}

// U+20AC or U+0400-04FF (the second part may repeat U+).
std::optional<CodepointRange> notation_range(std::string_view word) {
  std::string_view rest = word.substr(2);
  // The split is at the first dash: "U+0400-U+04FF" gives "0400" and "U+04FF", and the second
  // loses its "U+" below. A reversed range is rejected.
  const std::size_t dash = rest.find('-');
  auto first = hex_codepoint(rest.substr(0, dash));
  if (dash == std::string_view::npos) {
    if (!first) return std::nullopt;
    return CodepointRange{*first, *first};
  }
  std::string_view second = rest.substr(dash + 1);
  if (is_notation(second)) second.remove_prefix(2);
  auto last = hex_codepoint(second);
  if (!first || !last || *first > *last) return std::nullopt;
  return CodepointRange{*first, *last};
}

// The ranges sorted, overlapping and neighbouring ones joined.
std::vector<CodepointRange> joined(std::vector<CodepointRange> ranges) {
  // Ranges sort by start, then by end. A range that starts at most one past the previous end is
  // merged, so [0x41,0x41] and [0x42,0x42] become [0x41,0x42].
  std::sort(ranges.begin(), ranges.end());
  std::vector<CodepointRange> out;
  for (const auto& range : ranges) {
    if (!out.empty() && range.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, range.second);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

// Whether the ascending, joined `held` ranges cover every range of `wanted`.
bool covers(const std::vector<CodepointRange>& held, const std::vector<CodepointRange>& wanted) {
  for (const auto& range : wanted) {
    auto after =
        std::upper_bound(held.begin(), held.end(), range.first,
                         [](std::uint32_t cp, const CodepointRange& r) { return cp < r.first; });
    // The held range just before `after` is the only one that can contain `range.first`; because
    // held ranges are joined, the wanted range must end inside it. Held [0x41,0x5A] covers
    // [0x41,0x43] but not [0x59,0x5B].
    if (after == held.begin() || std::prev(after)->second < range.second) return false;
  }
  return true;
}

}  // namespace

CharacterQuery parse_character_query(std::string_view text) {
  // Validating first means `utf8::next` below only decodes well-formed text.
  if (!utf8::valid(text)) return {{}, "The search is not valid UTF-8 text."};
  std::vector<CodepointRange> ranges;
  for (std::string_view word : words_of(text)) {
    if (is_notation(word)) {
      auto range = notation_range(word);
      // One malformed notation word fails the whole query with an explanatory message.
      if (!range) {
        return {{}, std::string(word) + " is not a code point: write U+20AC or U+0400-04FF."};
      }
      ranges.push_back(*range);
      continue;
    }
    // Every other word stands for its own characters, one single-point range each.
    for (std::size_t pos = 0; pos < word.size();) {
      const std::uint32_t cp = utf8::next(word, pos);
      ranges.emplace_back(cp, cp);
    }
  }
  // Reached when the text is empty or only white space.
  if (ranges.empty()) return {{}, "Type or paste characters, or write U+20AC or U+0400-04FF."};
  return {joined(std::move(ranges)), {}};
}

std::vector<CodepointRange> ranges_of(const CodepointSet& set) {
  std::vector<CodepointRange> ranges;
  set.for_each([&](std::uint32_t cp) {
    // `covers` needs held ranges ascending and joined, which this gives when `for_each` visits
    // code points in ascending order.
    if (!ranges.empty() && ranges.back().second + 1 == cp) {
      ranges.back().second = cp;
    } else {
      ranges.emplace_back(cp, cp);
    }
  });
  return ranges;
}

CodepointIndex CodepointIndex::build(const std::vector<FaceLocation>& faces) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_path;
  std::vector<std::string_view> paths;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Faces are grouped by file, so a collection holding several faces is read only once; `paths`
    // keeps each distinct path for the parallel loop.
    auto [at, added] = by_path.try_emplace(faces[i].path);
    if (added) paths.push_back(faces[i].path);
    at->second.push_back(i);
  }
  CodepointIndex index;
  // Slots exist before the parallel loop, and each path's task writes only its own faces' slots,
  // so no two tasks touch the same element.
  index.ranges_.resize(faces.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t p) {
    auto results = font::read_file_faces(paths[p]);
    // An unreadable file or a missing face leaves its slots empty, and `covers` then fails for any
    // non-empty query, so those faces never match.
    if (!results) return;
    for (std::size_t i : by_path.at(paths[p])) {
      const std::uint32_t face_index = faces[i].index;
      if (face_index < results->size() && (*results)[face_index].face) {
        index.ranges_[i] = ranges_of((*results)[face_index].face->codepoints);
      }
    }
  });
  index.ids_.reserve(faces.size());
  // `ids_` is filled in the same order as `faces`, so `ids_[i]` names the face whose ranges are
  // `ranges_[i]`.
  for (const auto& face : faces) index.ids_.push_back(face.id);
  return index;
}

std::vector<std::string> CodepointIndex::faces_mapping(
    const std::vector<CodepointRange>& wanted) const {
  std::vector<std::string> ids;
  // The scan is linear, and matching ids come back in the order the faces were given to `build`.
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (covers(ranges_[i], wanted)) ids.push_back(ids_[i]);
  }
  return ids;
}

}  // namespace kw::library
