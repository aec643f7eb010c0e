/*
 * Writes compact JSON into one growing string and reads records back through simdjson, either from
 * a DOM tree or on demand. Every Writer value method calls separate() first, which uses a stack of
 * per-level "first" flags plus an after-key flag to place commas. Strings take a fast copy path
 * when they are printable ASCII, are escaped otherwise, and get U+FFFD for bad UTF-8 unless the
 * writer is strict, which clears ok_ instead. Fields finds keys by matching them against the
 * object's order until one is out of place, then sorts a copy once and switches to binary search.
 * Duplicate keys are caught either at that switch or later by ok().
 */
#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace kw::json {

namespace {

// simdjson's SIMD check: the writer checks every string it writes.
bool valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace

// After a key nothing is written, and otherwise a comma is written unless this is the first value
// at its level. For example, begin_array, number(1), number(2) gives "[1,2]".
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_in_level_.empty()) return;
  if (!first_in_level_.back()) out_.push_back(',');
  first_in_level_.back() = false;
}

Writer& Writer::begin_object() {
  separate();
  out_.push_back('{');
  // The new level starts as "first", so its first value gets no comma.
  first_in_level_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  first_in_level_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_.push_back('[');
  first_in_level_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  first_in_level_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  // string() places the comma before the key, and after_key_ then makes the value's separate()
  // write nothing, as in {"a":1,"b":2}.
  string(name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

namespace {

// Multiplying a byte value by this repeats it in all eight lanes.
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// Whether any of the eight bytes is a control character, a quote, a backslash or not ASCII:
// the high bit of (byte - n) & ~byte is set for a byte below n, and (byte ^ c) is zero for c.
bool needs_care(std::uint64_t bytes) {
  std::uint64_t quote = bytes ^ (kEveryByte * '"'), backslash = bytes ^ (kEveryByte * '\\');
  std::uint64_t below_space = (bytes - kEveryByte * 0x20) & ~bytes;
  // OR-ing in `bytes` itself sets the high bit of any non-ASCII lane, so one test catches all four
  // cases.
  return (below_space | ((quote - kEveryByte) & ~quote) | ((backslash - kEveryByte) & ~backslash) |
          bytes) &
         (kEveryByte * 0x80);
}

// Printable ASCII with nothing to escape, the common case: checked eight bytes at a time, the
// last few one by one (most strings of a snapshot are short language codes), and copied whole.
bool is_plain(std::string_view text) {
  std::size_t at = 0;
  for (std::uint64_t bytes; at + sizeof bytes <= text.size(); at += sizeof bytes) {
    // memcpy allows an unaligned load, and the lane order it gives does not matter because any
    // marked lane fails.
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    if (needs_care(bytes)) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
  });
}

// Appends `text` quoted, with quotes, backslashes and control characters escaped.
void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain_from = 0;
  // Only quotes, backslashes and bytes below 0x20 are escaped, while bytes from 0x80 up pass
  // through as they are.
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    // Copies the run of plain bytes before the escape in one call.
    out.append(text, plain_from, i - plain_from);  // the run that needs no escape
    plain_from = i + 1;
    switch (u) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 15]);
    }
  }
  // The plain run after the last escape, or the whole text when there was none.
  out.append(text, plain_from);
  out.push_back('"');
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  if (is_plain(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else if (valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, utf8::lossy(text));
  }
}

Writer& Writer::string(std::string_view text) {
  separate();
  // A strict writer keeps the bad bytes and only escapes them, so its output is not valid UTF-8
  // and ok() must be checked before it is used.
  if (strict_utf8_ && !is_plain(text) && !valid_utf8(text)) {
    ok_ = false;
    append_escaped(out_, text);
  } else {
    append_string(out_, text);
  }
  return *this;
}

Writer& Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::number(std::int64_t value) {
  separate();
  // 24 bytes hold the 20 characters of the most negative int64 with room to spare.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::number(std::uint64_t value) {
  separate();
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
  return *this;
}

// to_chars without a precision gives the shortest text that reads back as the same value of type
// F, so 0.1f prints "0.1".
template <typename F>
static void append_float(std::string& out, F value) {
  char buffer[40];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // For example, 3.0f prints "3" and gains ".0", while 1e20 keeps its "e" and needs nothing more.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

Writer& Writer::number(float value) {
  // null() places its own separator, so separate() runs only on the finite path.
  if (!std::isfinite(value)) return null();
  separate();
  append_float(out_, value);
  return *this;
}

Writer& Writer::number(double value) {
  if (!std::isfinite(value)) return null();
  separate();
  append_float(out_, value);
  return *this;
}

// The text is appended as given, with no check that it is JSON.
Writer& Writer::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

// The caller must then append exactly one value, or the commas that follow will be misplaced.
std::string& Writer::raw_value() {
  separate();
  return out_;
}

namespace {

// Compares keys only, so equal_range groups every field with the same key.
bool key_less(const std::pair<std::string_view, Element>& a,
              const std::pair<std::string_view, Element>& b) {
  return a.first < b.first;
}

}  // namespace

// The pairs view keys and elements inside the DOM document, which must outlive this object.
Fields::Fields(Object object) {
  fields_.reserve(object.size());
  for (auto field : object) fields_.emplace_back(field.key, field.value);
}

// Leaves the in-order reading: the keys read so far must not occur again further on.
void Fields::sort_fields() {
  // Once left, the in-order mode is never resumed.
  in_order_ = false;
  sorted_ = fields_;
  std::stable_sort(sorted_.begin(), sorted_.end(), key_less);
  for (std::size_t i = 0; i < next_; ++i) {
    auto [first, last] = std::equal_range(sorted_.begin(), sorted_.end(), fields_[i], key_less);
    // For example, fields a, b, a with "a" read first and then "c" asked for: the sorted run for
    // "a" has two entries, so the record fails.
    if (last - first > 1) ok_ = false;
  }
}

std::optional<Element> Fields::find(std::string_view key) {
  // Fast path: the key is exactly where the object's order puts it next.
  if (in_order_ && next_ < fields_.size() && fields_[next_].first == key) {
    return fields_[next_++].second;
  }
  if (in_order_) sort_fields();
  auto [first, last] =
      std::equal_range(sorted_.begin(), sorted_.end(), Field(key, Element()), key_less);
  if (first == last) return std::nullopt;
  // A key present twice fails the record and answers nothing.
  if (last - first > 1) {
    ok_ = false;
    return std::nullopt;
  }
  return first->second;
}

bool Fields::ok() const {
  if (!ok_) return false;
  if (!in_order_) return true;
  // Read in order: a field never asked for must not repeat a key that was read.
  for (std::size_t rest = next_; rest < fields_.size(); ++rest) {
    for (std::size_t i = 0; i < next_; ++i) {
      if (fields_[i].first == fields_[rest].first) return false;
    }
  }
  return true;
}

std::optional<Element> Fields::require(std::string_view key) {
  auto found = find(key);
  if (!found) ok_ = false;
  return found;
}

std::optional<std::string> as_string(Element e) {
  std::string_view text;
  // simdjson's get() answers a nonzero error code on the wrong type.
  if (e.get_string().get(text)) return std::nullopt;
  return std::string(text);
}

std::optional<bool> as_bool(Element e) {
  bool value;
  if (e.get_bool().get(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> as_i64(Element e) {
  std::int64_t value;
  if (e.get_int64().get(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> as_u64(Element e) {
  std::uint64_t value;
  if (e.get_uint64().get(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> as_u32(Element e) {
  auto value = as_u64(e);
  // For example, 4294967296 is one past the uint32 range and answers nothing.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint16_t> as_u16(Element e) {
  auto value = as_u64(e);
  if (!value || *value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<float> as_f32(Element e) {
  double value;
  if (e.get_double().get(value)) return std::nullopt;  // integers convert too
  return static_cast<float>(value);
}

std::optional<std::vector<std::string>> as_strings(Element e) {
  simdjson::dom::array array;
  if (e.get_array().get(array)) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(array.size());
  for (auto item : array) {
    std::string_view text;  // copied once, into its place in the list
    if (item.get_string().get(text)) return std::nullopt;
    out.emplace_back(text);
  }
  return out;
}

std::optional<Element> last_value(Object object, std::string_view key) {
  std::optional<Element> found;
  for (auto field : object) {
    // Keeps overwriting, so the last occurrence wins.
    if (field.key == key) found = field.value;
  }
  return found;
}

bool read(Value v, std::string& out) {
  // A string without escapes is copied straight from the document (its UTF-8 was checked with
  // the whole text), not unescaped into the parser's buffer first.
  std::string_view token = v.raw_json_token();  // the quoted text, maybe spaces after it
  // The token may carry trailing spaces, so the closing quote is searched from the end.
  auto close = token.find_last_of('"');
  if (token.starts_with('"') && close > 0 && close != std::string_view::npos) {
    std::string_view text = token.substr(1, close - 1);
    simdjson::ondemand::raw_json_string consumed;
    // get_raw_json_string consumes the value so the parser moves past it, and text with a
    // backslash takes the unescaping path below.
    if (text.find('\\') == std::string_view::npos && !v.get_raw_json_string().get(consumed)) {
      out.assign(text);
      return true;
    }
  }
  std::string_view text;
  if (v.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

bool read(Value v, bool& out) { return !v.get_bool().get(out); }

bool read(Value v, std::int64_t& out) { return !v.get_int64().get(out); }

bool read(Value v, std::uint64_t& out) { return !v.get_uint64().get(out); }

bool read(Value v, std::uint32_t& out) {
  std::uint64_t value;
  // A value above 4294967295 fails just as a value of the wrong type does.
  if (v.get_uint64().get(value) || value > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool read(Value v, std::uint16_t& out) {
  std::uint64_t value;
  if (v.get_uint64().get(value) || value > std::numeric_limits<std::uint16_t>::max()) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool read(Value v, float& out) {
  double value;
  if (v.get_double().get(value)) return false;  // integers convert too
  out = static_cast<float>(value);
  return true;
}

bool read(Value v, std::vector<std::string>& out) {
  // Each item goes through the string read above, so escape-free items are copied straight from
  // the text.
  return read_list(v, out, [](Value item, std::string& text) { return read(item, text); });
}

bool parse_fragment(simdjson::dom::parser& parser, std::string_view text, Element& out) {
  // padded_string copies the text with the padding simdjson's parser needs.
  return !parser.parse(simdjson::padded_string(text)).get(out);
}

bool raw_text(Value v, std::string_view& text) {
  simdjson::ondemand::json_type type;
  if (v.type().get(type)) return false;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    // raw_json consumes the whole object or array and answers its text, which parse_fragment must
    // still check.
    return !v.get_object().get(object) && !object.raw_json().get(text);
  }
  if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    return !v.get_array().get(array) && !array.raw_json().get(text);
  }
  // A scalar's token may include trailing spaces.
  text = v.raw_json_token();
  return true;
}

bool skip_checked(Value v) {
  std::string_view text;
  // Uses a fresh DOM parser on each call, and its document is dropped on return.
  simdjson::dom::parser parser;
  Element parsed;
  return raw_text(v, text) && parse_fragment(parser, text, parsed);
}

}  // namespace kw::json
