// The `name` table on the primary route: raw records, their text, and the best name of an ID;
// and the face names both routes derive from a name lookup.
#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;

// Ranks candidate records for one name ID. Platform 3 (Windows) with language 0x0409 (US English)
// scores 100, Macintosh language 0 scores 90, and Unicode scores 80. Other Windows and Macintosh
// languages score 40 and 30, and anything else scores 10.
int name_score(const NameRecord& record) {
  if (record.platform == 3) return record.language == 0x0409 ? 100 : 40;
  if (record.platform == 1) return record.language == 0 ? 90 : 30;
  if (record.platform == 0) return 80;
  return 10;
}

}  // namespace

// The header's count is at offset 2 and the string storage offset at 4. Each 12-byte record begins
// at 6 + 12·i, and its text lies at storage plus the u16 at record+10, with the length given by
// the u16 at record+8.
NameTable read_name_table(Bytes name) {
  Reader r(name);
  NameTable table;
  auto count = r.u16(2), storage = r.u16(4);
  if (!count || !storage) return table;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = 6 + 12 * i;
    // Each field read below is within the 12 bytes just checked, so it holds a value.
    if (!r.readable(at, 12)) break;  // the record array ends with the table
    auto text = r.slice(std::size_t{*storage} + *r.u16(at + 10), *r.u16(at + 8));
    // A record whose text runs past the table is dropped, while later records are still read.
    if (!text) continue;
    table.records.push_back({*r.u16(at), *r.u16(at + 2), *r.u16(at + 4), *r.u16(at + 6), *text});
  }
  return table;
}

// Platform 0 in any encoding and Windows encodings 0 and 1 decode as UTF-16BE, and Macintosh
// encoding 0 decodes as Mac Roman. Every other record answers nothing.
std::optional<std::string> decode_name(const NameRecord& record) {
  if (record.platform == 0 || (record.platform == 3 && record.encoding <= 1)) {
    return detail::utf16be_text(record.bytes);
  }
  if (record.platform == 1 && record.encoding == 0) return detail::mac_roman_text(record.bytes);
  return std::nullopt;
}

std::optional<std::string> name_of(const NameTable& names, std::uint16_t name_id, Budget& budget) {
  std::optional<std::string> best;
  int best_score = -1;
  for (const auto& record : names.records) {
    // Each record costs 1, and a matching one also costs its byte length. Running out of budget
    // answers nothing, even if a name was already chosen.
    if (!budget.spend(1)) return std::nullopt;
    if (record.name_id != name_id) continue;
    if (!budget.spend(record.bytes.size())) return std::nullopt;
    auto text = decode_name(record);
    if (!text) continue;
    std::string_view trimmed = detail::trim_white_space(*text);
    if (trimmed.empty()) continue;
    // Between equal scores the later record wins.
    if (int score = name_score(record); score >= best_score) {
      best_score = score;
      best = std::string(trimmed);
    }
  }
  return best;
}

// Family tries ID 16, then ID 1, then the file stem, then "Unknown". Style tries ID 17, then ID 2,
// then "Regular", and the full name is ID 4 or "family style".
void detail::fill_names(FaceInfo& info, std::string_view path, const NameLookup& name) {
  auto family = name(16);
  if (!family) family = name(1);
  info.family = family ? std::move(*family) : file_stem(path).value_or("Unknown");
  auto style = name(17);
  if (!style) style = name(2);
  info.style = style ? std::move(*style) : "Regular";
  auto full = name(4);
  info.full_name = full ? std::move(*full) : info.family + " " + info.style;
  auto postscript = name(6);
  if (postscript) {
    info.postscript_name = std::move(*postscript);
  } else {
    // For example, family "Noto Sans" and style "Bold" give "NotoSans-Bold" once the spaces are
    // erased.
    info.postscript_name = info.family + "-" + info.style;
    std::erase(info.postscript_name, ' ');
  }
}

}  // namespace kw::font
