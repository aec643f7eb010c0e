/*
 * Measures a code point set against each language's required code points and reports the results
 * as JSON. `classify` only sorts languages into full and partial lists, so it uses
 * `count_covered`, which stops early once a language can no longer reach the partial share.
 * `evaluate` counts every required character and keeps the first missing ones for display.
 * `missing_in_text` checks the distinct characters of a sample instead. `level_for` turns counts
 * into a `Level`, and `better` compares levels by their enum order.
 */
#include "language/coverage.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"

namespace kw::coverage {
namespace {

constexpr double kPartialShare = 0.9;

// How many required code points the set maps, stopping once more than `allowed_missing`
// are absent (the answer is then some count below the partial threshold).
std::size_t count_covered(const CodepointSet& set, const std::vector<std::uint32_t>& required,
                          std::size_t allowed_missing) {
  std::size_t missing = 0;
  for (std::uint32_t cp : required) {
    if (set.contains(cp)) continue;
    // Once one more than `allowed_missing` is absent, the language is already below the partial
    // share, so counting the rest cannot change its level.
    if (++missing > allowed_missing) break;
  }
  return required.size() - missing;
}

bool is_space(std::uint32_t cp) { return cp <= 0x20 || u_isUWhiteSpace(static_cast<UChar32>(cp)); }

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::full:
      return "full";
    case Level::partial:
      return "partial";
    case Level::none:
      break;
  }
  return "none";
}

Level level_for(std::uint64_t covered, std::uint64_t required) {
  // 0 of 0 counts as full; `classify` skips rows with no requirement before reaching this.
  if (covered == required) return Level::full;
  // For example, 27 of 30 is 0.9 and gives partial, while 26 of 30 (about 0.87) gives none.
  if (static_cast<double>(covered) / static_cast<double>(required) >= kPartialShare) {
    return Level::partial;
  }
  return Level::none;
}

// The enum is declared best first (full < partial < none), so the smaller value is the better
// level.
Level better(Level a, Level b) { return std::min(a, b); }

void write_characters(json::Writer& out, const std::vector<std::uint32_t>& characters) {
  out.begin_array();
  for (std::uint32_t cp : characters) {
    std::string text;
    utf8::append(text, cp);
    out.string(text);
  }
  out.end_array();
}

void write(json::Writer& out, const Result& result) {
  out.begin_object();
  out.key("code").string(result.code);
  out.key("name").string(result.name);
  out.key("script").string(result.script);
  out.key("covered").number(result.covered);
  out.key("required").number(result.required);
  // The level is not stored in `Result`; it is derived here from the two counts.
  out.key("level").string(level_name(level_for(result.covered, result.required)));
  // A language whose only covered character is the space cannot be set with the face.
  out.key("usable").boolean(result.sets_letters);
  out.key("missing");
  write_characters(out, result.missing);
  out.end_object();
}

void write(json::Writer& out, const CoverageReport& report) {
  out.begin_object();
  out.key("results").begin_array();
  for (const auto& result : report.results) write(out, result);
  out.end_array();
  out.key("missingFromSample");
  write_characters(out, report.missing_from_sample);
  out.end_object();
}

Classification classify(const CodepointSet& set) {
  Classification out;
  for (const auto& row : language::all()) {
    std::size_t required = row.required_codepoints.size();
    if (required == 0) continue;
    auto needed =
        static_cast<std::size_t>(std::ceil(kPartialShare * static_cast<double>(required)));
    // With 10 required, `needed` is 9 and one may be missing; a second gap breaks the loop and
    // returns 8, which `level_for` maps to none.
    std::size_t covered = count_covered(set, row.required_codepoints, required - needed);
    Level level = level_for(covered, required);
    if (level == Level::full) out.full.push_back(row.code);
    if (level == Level::partial) out.partial.push_back(row.code);
  }
  return out;
}

Result evaluate(const CodepointSet& set, const language::LanguageProfile& row) {
  // `sets_letters` keeps its default of false until a covered character other than white space
  // turns it on.
  Result out{row.code, row.name, row.script, 0, row.required_codepoints.size(), {}};
  for (std::uint32_t cp : row.required_codepoints) {
    if (set.contains(cp)) {
      ++out.covered;
      out.sets_letters = out.sets_letters || !is_space(cp);
    } else if (out.missing.size() < kMissingListed) {
      out.missing.push_back(cp);
    }
  }
  return out;
}

std::vector<Result> evaluate_all(const CodepointSet& set) {
  std::vector<Result> out;
  out.reserve(language::all().size());
  for (const auto& row : language::all()) out.push_back(evaluate(set, row));
  return out;
}

std::vector<std::uint32_t> missing_in_text(std::string_view text, const CodepointSet& set) {
  std::vector<std::uint32_t> out;
  CodepointSet seen;
  // `utf8::next` advances `pos` itself, which is why the loop header has no increment.
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t cp = utf8::next(text, pos);
    // `seen` lists each character once, in order of first appearance, even if it repeats in the
    // text.
    if (is_space(cp) || seen.contains(cp)) continue;
    seen.insert(cp);
    if (!set.contains(cp)) out.push_back(cp);
  }
  return out;
}

}  // namespace kw::coverage
