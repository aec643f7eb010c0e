// The language table. core/language/language_table.json is the table's source of truth; the build
// compiles its bytes into the program and the first use parses them.
#include "language/language.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>

// The table's bytes and their length are linked into the program; `load_embedded` reads them
// through these two symbols.
extern const unsigned char kw_language_table_json[];
extern const std::size_t kw_language_table_json_size;

namespace kw::language {
namespace {

// Only these two exact spellings are accepted; any other value makes `row_from` reject the row.
std::optional<Direction> direction_from(std::string_view text) {
  if (text == "leftToRight") return Direction::left_to_right;
  if (text == "rightToLeft") return Direction::right_to_left;
  return std::nullopt;
}

std::string_view direction_name(Direction direction) {
  // This is the inverse of `direction_from`, so rows written by `write` parse back to the same
  // direction.
  return direction == Direction::right_to_left ? "rightToLeft" : "leftToRight";
}

std::optional<std::vector<std::uint32_t>> codepoints_from(json::Element e) {
  simdjson::dom::array array;
  // A value that is not an array, or any element `as_u32` rejects, fails the whole list rather
  // than skipping the element.
  if (e.get_array().get(array)) return std::nullopt;
  std::vector<std::uint32_t> out;
  out.reserve(array.size());
  for (auto item : array) {
    auto cp = json::as_u32(item);
    if (!cp) return std::nullopt;
    out.push_back(*cp);
  }
  return out;
}

// Reads one string key into `target`; a missing key or another type fails the row.
bool read_string(json::Fields& fields, std::string_view key, std::string& target) {
  auto e = fields.require(key);
  auto text = e ? json::as_string(*e) : std::nullopt;
  if (!text) return false;
  target = std::move(*text);
  return true;
}

std::optional<LanguageProfile> row_from(json::Element element) {
  json::Object object;
  if (element.get_object().get(object)) return std::nullopt;
  json::Fields fields(object);
  LanguageProfile row;
  std::string direction;
  // `&&` stops at the first key that is missing or is not a string, and the row is rejected.
  bool ok = read_string(fields, "code", row.code) && read_string(fields, "name", row.name) &&
            read_string(fields, "endonym", row.endonym) &&
            read_string(fields, "script", row.script) &&
            read_string(fields, "direction", direction) &&
            read_string(fields, "requiredCharacters", row.required_characters) &&
            read_string(fields, "sampleText", row.sample_text) &&
            read_string(fields, "fullRequirement", row.full_requirement);
  if (!ok) return std::nullopt;
  auto parsed_direction = direction_from(direction);
  auto codepoints_element = fields.require("requiredCodepoints");
  auto codepoints = codepoints_element ? codepoints_from(*codepoints_element) : std::nullopt;
  // A failed row makes `parse_table` reject the whole table, so no partial table is ever returned.
  if (!parsed_direction || !codepoints || !fields.ok()) return std::nullopt;
  row.direction = *parsed_direction;
  row.required_codepoints = std::move(*codepoints);
  return row;
}

std::vector<LanguageProfile> load_embedded() {
  std::string_view text(reinterpret_cast<const char*>(kw_language_table_json),
                        kw_language_table_json_size);
  auto rows = parse_table(text);
  if (!rows) {
    // The table is part of the program: without it no face can be classified.
    std::fputs("bundled language table is malformed\n", stderr);
    std::abort();
  }
  return std::move(*rows);
}

}  // namespace

std::optional<std::vector<LanguageProfile>> parse_table(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson needs padding after the input, so the text is copied into a padded buffer before
  // parsing.
  simdjson::padded_string padded(text);
  simdjson::dom::array array;
  if (parser.parse(padded).get_array().get(array)) return std::nullopt;
  std::vector<LanguageProfile> rows;
  rows.reserve(array.size());
  for (auto element : array) {
    auto row = row_from(element);
    if (!row) return std::nullopt;
    rows.push_back(std::move(*row));
  }
  return rows;
}

const std::vector<LanguageProfile>& all() {
  // A function-local static is initialised once, even when several threads call at once; `profile`
  // keeps pointers into this vector, which stays unmodified afterwards.
  static const std::vector<LanguageProfile> table = load_embedded();
  return table;
}

namespace {

// Where a code of two lower-case letters has its place in a table of all such codes.
std::optional<std::size_t> two_letter_place(std::string_view code) {
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (code.size() != 2 || !letter(code[0]) || !letter(code[1])) return std::nullopt;
  // The two letters are read as a base-26 number: "ab" lands in slot 1 and "zz" in slot 675, the
  // last of 676.
  return static_cast<std::size_t>(code[0] - 'a') * 26 + static_cast<std::size_t>(code[1] - 'a');
}

}  // namespace

const LanguageProfile* profile(std::string_view code) {
  // A snapshot asks for every language of every face: codes of two letters, nearly all of
  // them, are found by their letters, the others hashed.
  struct Index {
    std::array<const LanguageProfile*, std::size_t{26} * 26> two_letters{};
    std::unordered_map<std::string_view, const LanguageProfile*> by_code;
  };
  static const Index index = [] {
    Index built;
    for (const auto& row : all())
      built.by_code[row.code] = &row;  // a repeated code: the later wins
    // The array is filled from the map after duplicates are resolved, so both lookups agree that
    // the later row wins.
    for (const auto& [text, row] : built.by_code) {
      if (auto place = two_letter_place(text)) built.two_letters[*place] = row;
    }
    return built;
  }();
  // A two-letter code never reaches the map; when no row has it, its slot is still the null it was
  // given by `{}`.
  if (auto place = two_letter_place(code)) return index.two_letters[*place];
  auto it = index.by_code.find(code);
  return it == index.by_code.end() ? nullptr : it->second;
}

void write(json::Writer& out, const LanguageProfile& row) {
  out.begin_object();
  out.key("code").string(row.code);
  out.key("name").string(row.name);
  out.key("endonym").string(row.endonym);
  out.key("script").string(row.script);
  out.key("direction").string(direction_name(row.direction));
  out.key("requiredCharacters").string(row.required_characters);
  out.key("sampleText").string(row.sample_text);
  out.key("fullRequirement").string(row.full_requirement);
  out.key("requiredCodepoints").begin_array();
  // Code points are written as plain numbers, which is the form `codepoints_from` reads back.
  for (std::uint32_t cp : row.required_codepoints) out.number(cp);
  out.end_array();
  out.end_object();
}

const std::string& languages_json() {
  static const std::string text = [] {
    json::Writer out;
    out.begin_array();
    for (const auto& row : all()) write(out, row);
    out.end_array();
    return out.take();
  }();
  return text;
}

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace kw::language
