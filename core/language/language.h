// The built-in table of 59 languages: what a face must map to set each one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace kw::language {

enum class Direction { left_to_right, right_to_left };

struct LanguageProfile {
  std::string code;
  std::string name;
  std::string endonym;
  std::string script;
  Direction direction = Direction::left_to_right;
  std::string required_characters;
  std::string sample_text;
  std::string full_requirement;
  std::vector<std::uint32_t> required_codepoints;  // ascending, distinct
};

/// The rows of a table text, or nothing when it is not an array of objects that each hold the
/// nine keys with the right types (unknown keys are skipped).
std::optional<std::vector<LanguageProfile>> parse_table(std::string_view text);
/// The whole table in row order; parsed from the embedded JSON on first use by any thread.
const std::vector<LanguageProfile>& all();
/// The row whose code equals `code` byte for byte, or null.
const LanguageProfile* profile(std::string_view code);
/// Writes one row as the `languages` command answers it.
void write(json::Writer& out, const LanguageProfile& row);
/// The JSON array the `languages` command answers (built once).
const std::string& languages_json();
/// `text` lower-cased by Unicode's rules for the root locale: the same whatever the user's
/// language.
std::string lower_case(std::string_view text);

}  // namespace kw::language
