// Coverage: a face's code points measured against the language table, per language and for
// the characters of a sample text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/codepoints.h"
#include "json/json.h"
#include "language/language.h"

namespace kw::coverage {

/// How well a face (or a family) covers a language; best first.
enum class Level { full, partial, none };

/// One language measured against one face.
struct Result {
  std::string code;
  std::string name;
  std::string script;
  std::uint64_t covered = 0;
  std::uint64_t required = 0;
  std::vector<std::uint32_t> missing;  // at most 64, ascending
  bool sets_letters = false;           // covers a required character other than white space
};

/// What `coverage_for` answers.
struct CoverageReport {
  std::vector<Result> results;                     // one per table row, in table order
  std::vector<std::uint32_t> missing_from_sample;  // order of first appearance
};

/// The codes of the languages a set covers fully and nearly (90 % or more), in table order.
struct Classification {
  std::vector<std::string> full;
  std::vector<std::string> partial;
};

/// At most this many missing characters are listed per language.
inline constexpr std::size_t kMissingListed = 64;

/// The lower-case JSON name of a level ("full").
std::string_view level_name(Level level);
/// The level of `covered` of `required` characters: full when all, partial from 90 %.
Level level_for(std::uint64_t covered, std::uint64_t required);
/// The better (earlier) of two levels.
Level better(Level a, Level b);

/// Writes code points as a JSON array of one-character strings.
void write_characters(json::Writer& out, const std::vector<std::uint32_t>& characters);
/// Writes one language's result.
void write(json::Writer& out, const Result& result);
/// Writes the report `coverage_for` answers.
void write(json::Writer& out, const CoverageReport& report);

/// The languages the set covers fully and partially; rows with no requirement are skipped.
Classification classify(const CodepointSet& set);
/// How much of one language the set covers, and the first missing characters.
Result evaluate(const CodepointSet& set, const language::LanguageProfile& row);
/// `evaluate` for every row of the table, in table order.
std::vector<Result> evaluate_all(const CodepointSet& set);
/// The distinct characters of a UTF-8 text that the set lacks, whitespace and controls up to
/// U+0020 skipped, in order of first appearance; an invalid byte sequence counts as U+FFFD.
std::vector<std::uint32_t> missing_in_text(std::string_view text, const CodepointSet& set);

}  // namespace kw::coverage
