// The compact JSON writer shared by library.json and every command answer, and the small
// helpers with which records are read strictly, from simdjson's DOM or straight from the text
// with its on-demand parser.
#pragma once

#include <simdjson.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::json {

/// Appends compact JSON: no spaces, commas placed by the writer, non-ASCII written as UTF-8.
/// A string that is not valid UTF-8 is written with U+FFFD in place of its bad bytes, except
/// by a strict writer (the stored library), which then reports `ok()` false instead.
class Writer {
 public:
  explicit Writer(bool strict_utf8 = false) : strict_utf8_(strict_utf8) {}
  /// Reserves room for about `bytes` of output, so a large answer is not regrown many times.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  /// Writes an object key; the next value belongs to it.
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& null();
  Writer& number(std::int64_t value);
  Writer& number(std::uint64_t value);
  Writer& number(std::int32_t value) { return number(static_cast<std::int64_t>(value)); }
  Writer& number(std::uint32_t value) { return number(static_cast<std::uint64_t>(value)); }
  Writer& number(std::uint16_t value) { return number(static_cast<std::uint64_t>(value)); }
  /// The shortest text that reads back as the same 32-bit float, with ".0" when integral
  /// (so negative zero prints as -0.0); not-a-number and infinities print as null.
  Writer& number(float value);
  Writer& number(double value);
  /// Inserts already-written JSON as one value.
  Writer& raw(std::string_view json);
  /// Places the separator of one value and answers the output, to which the caller appends
  /// that value's JSON text itself (for large answers written without a copy).
  std::string& raw_value();

  bool ok() const { return ok_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> first_in_level_;
  bool after_key_ = false;
  bool ok_ = true;
  bool strict_utf8_ = false;
};

/// Appends `text` as a JSON string, as a Writer that is not strict writes it: escaped, and
/// with U+FFFD in place of bytes that are not valid UTF-8.
void append_string(std::string& out, std::string_view text);

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;

/// Reading one record: `field` hands each known key's value to `read`; the document is
/// unreadable when a known key repeats, a value has the wrong type, or a required key is
/// missing. Unknown keys are skipped.
class Fields {
 public:
  /// Reads the object's keys once. Keys asked for in the order the object holds them (the
  /// order this program writes) cost one comparison each; any other order, a binary search.
  explicit Fields(Object object);
  /// The value of `key`, or nothing when absent; sets the failure when it occurs twice.
  std::optional<Element> find(std::string_view key);
  /// Like `find`, but an absent key fails the record.
  std::optional<Element> require(std::string_view key);
  /// Whether the record read so far is sound (no key read repeats, no read failed).
  bool ok() const;
  void fail() { ok_ = false; }

 private:
  using Field = std::pair<std::string_view, Element>;
  void sort_fields();

  std::vector<Field> fields_;  // in the object's order
  std::size_t next_ = 0;       // while in order: the field the next key is expected at
  bool in_order_ = true;       // every key so far was found at `next_`
  std::vector<Field> sorted_;  // by key, once a key was not where expected
  bool ok_ = true;
};

/// Typed reads that fail (answer nothing) on the wrong JSON type or an integer out of range.
std::optional<std::string> as_string(Element e);
std::optional<bool> as_bool(Element e);
std::optional<std::int64_t> as_i64(Element e);
std::optional<std::uint64_t> as_u64(Element e);
std::optional<std::uint32_t> as_u32(Element e);
std::optional<std::uint16_t> as_u16(Element e);
std::optional<float> as_f32(Element e);
std::optional<std::vector<std::string>> as_strings(Element e);
/// The value of `key` in `object`, the last one when it repeats (as a browser's JSON.parse
/// takes it), or nothing when absent.
std::optional<Element> last_value(Object object, std::string_view key);

// ---- On-demand reading: records built straight from the text, no document tree ----

using Value = simdjson::ondemand::value;
using OnDemandObject = simdjson::ondemand::object;

/// Typed reads of one value into `out`, exactly as strict as the DOM reads above: false on the
/// wrong JSON type or an integer out of range.
bool read(Value v, std::string& out);
bool read(Value v, bool& out);
bool read(Value v, std::int64_t& out);
bool read(Value v, std::uint64_t& out);
bool read(Value v, std::uint32_t& out);
bool read(Value v, std::uint16_t& out);
bool read(Value v, float& out);
bool read(Value v, std::vector<std::string>& out);
/// The value's JSON text, consumed but not checked: the on-demand parser does not check what it
/// skips, so that text must go through `parse_fragment`.
bool raw_text(Value v, std::string_view& text);
/// `text` (one value's JSON text) parsed into `parser`'s document tree; false when not valid.
bool parse_fragment(simdjson::dom::parser& parser, std::string_view text, Element& out);
/// Skips a value no reader asks for, false when its text is not valid JSON.
bool skip_checked(Value v);

/// One known key of a record and how its value is read into the record.
template <typename Record>
struct FieldReader {
  std::string_view key;
  bool (*read)(Value, Record&);
  bool required = true;
};

/// Reads an object's keys into `record` with `fields`, expected in that order (any order reads;
/// a key in its expected place and written without escapes costs one comparison).
/// False when a known key repeats, a read fails or a required key is missing; unknown keys are
/// skipped, their text checked.
template <typename Record, std::size_t N>
bool read_object(OnDemandObject object, Record& record,
                 const std::array<FieldReader<Record>, N>& fields) {
  std::bitset<N> seen;
  std::size_t next = 0;  // where the next key is expected: one comparison when in order
  for (auto item : object) {
    simdjson::ondemand::field field;
    if (std::move(item).get(field)) return false;
    std::size_t at = next;
    if (at >= N || !field.key().unsafe_is_equal(fields[at].key)) {
      std::string_view key;  // out of order, unknown or escaped: compared unescaped
      if (field.unescaped_key().get(key)) return false;
      at = 0;
      while (at < N && fields[at].key != key) ++at;
    }
    if (at == N) {
      if (!skip_checked(field.value())) return false;
      continue;
    }
    if (seen[at] || !fields[at].read(field.value(), record)) return false;
    seen[at] = true;
    next = at + 1;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return false;
  }
  return true;
}

/// Reads an array into `out`, each item with `read_item(Value, T&)`; false if any fails.
template <typename T, typename Read>
bool read_list(Value v, std::vector<T>& out, Read read_item) {
  simdjson::ondemand::array array;
  std::size_t count = 0;
  if (v.get_array().get(array) || array.count_elements().get(count)) return false;
  // Counted first, so the list is allocated once at its size instead of regrown and moved.
  out.clear();
  out.reserve(count);
  for (auto item : array) {
    if (item.error()) return false;
    T read_value;
    if (!read_item(item.value_unsafe(), read_value)) return false;
    out.push_back(std::move(read_value));
  }
  return true;
}

}  // namespace kw::json
