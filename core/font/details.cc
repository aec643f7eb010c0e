// What a face says about itself beyond the library's list: descriptive names, the OS/2
// embedding permissions and the GSUB and GPOS feature tags, read through HarfBuzz.
#include <hb-ot.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

// Takes HarfBuzz's reference to the table, which HbBlob then holds; the tag string is read as
// exactly four characters, so "OS/2" and "CFF " must be spelled out in full.
HbBlob table(hb_face_t* face, const char* tag) {
  return HbBlob(hb_face_reference_table(face, hb_tag_from_string(tag, 4)));
}

// The feature tags of one layout table with, for each, the name ID of the label its
// parameters give (HB_OT_NAME_ID_INVALID when none).
std::vector<std::pair<std::string, hb_ot_name_id_t>> feature_tags(hb_face_t* face,
                                                                  hb_tag_t table_tag) {
  // Asked with no array, HarfBuzz gives only the total; the second call fills the vector and
  // writes into `count` how many it stored, and the loop runs over that number rather than
  // `total`.
  const unsigned int total =
      hb_ot_layout_table_get_feature_tags(face, table_tag, 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(total);
  unsigned int count = total;
  hb_ot_layout_table_get_feature_tags(face, table_tag, 0, &count, tags.data());
  std::vector<std::pair<std::string, hb_ot_name_id_t>> found;
  for (unsigned int i = 0; i < count; ++i) {
    // The label stays HB_OT_NAME_ID_INVALID when the feature's parameters name no label; `i` is
    // the index in this table's feature list, which is what the name ID lookup takes.
    hb_ot_name_id_t label = HB_OT_NAME_ID_INVALID;
    hb_ot_layout_feature_get_name_ids(face, table_tag, i, &label, nullptr, nullptr, nullptr,
                                      nullptr);
    found.emplace_back(detail::latin1_tag(tags[i]), label);
  }
  return found;
}

// GSUB's and GPOS's features, each tag once (the first label found kept), in tag order.
std::vector<Feature> features_of(hb_face_t* face, const NameTable& names, Budget& budget) {
  std::vector<Feature> features;
  // GSUB is read before GPOS, so for a tag in both, GSUB's label is tried first and GPOS's is
  // asked for only while the feature still has no name; a label whose name cannot be read leaves
  // room for the next one.
  for (hb_tag_t table_tag : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    for (auto& [tag, label] : feature_tags(face, table_tag)) {
      auto same = [&wanted = tag](const Feature& f) { return f.tag == wanted; };
      auto known = std::find_if(features.begin(), features.end(), same);
      if (known == features.end()) known = features.insert(features.end(), Feature{tag, {}});
      if (!known->own_name && label != HB_OT_NAME_ID_INVALID) {
        known->own_name = name_of(names, static_cast<std::uint16_t>(label), budget);
      }
    }
  }
  // Tags are unique by now, so the order is fully fixed; the comparison is byte-wise, so a tag
  // starting with an upper-case letter sorts before every lower-case one, and "smcp" comes before
  // "ss01".
  std::sort(features.begin(), features.end(),
            [](const Feature& a, const Feature& b) { return a.tag < b.tag; });
  return features;
}

// The registered features a typographer meets, by tag.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kFeatureNames = {{
    {"aalt", "Access all alternates"},
    {"afrc", "Alternative fractions"},
    {"c2pc", "Petite capitals from capitals"},
    {"c2sc", "Small capitals from capitals"},
    {"calt", "Contextual alternates"},
    {"case", "Case-sensitive forms"},
    {"ccmp", "Glyph composition and decomposition"},
    {"clig", "Contextual ligatures"},
    {"cpsp", "Capital spacing"},
    {"cswh", "Contextual swash"},
    {"curs", "Cursive positioning"},
    {"dist", "Distances"},
    {"dlig", "Discretionary ligatures"},
    {"dnom", "Denominators"},
    {"expt", "Expert forms"},
    {"falt", "Final glyph on line alternates"},
    {"fina", "Terminal forms"},
    {"frac", "Fractions"},
    {"fwid", "Full widths"},
    {"hist", "Historical forms"},
    {"hlig", "Historical ligatures"},
    {"hwid", "Half widths"},
    {"init", "Initial forms"},
    {"isol", "Isolated forms"},
    {"ital", "Italics"},
    {"jalt", "Justification alternates"},
    {"kern", "Kerning"},
    {"liga", "Standard ligatures"},
    {"lnum", "Lining figures"},
    {"locl", "Localized forms"},
    {"mark", "Mark positioning"},
    {"medi", "Medial forms"},
    {"mgrk", "Mathematical Greek"},
    {"mkmk", "Mark to mark positioning"},
    {"nalt", "Alternate annotation forms"},
    {"numr", "Numerators"},
    {"onum", "Oldstyle figures"},
    {"ordn", "Ordinals"},
    {"ornm", "Ornaments"},
    {"pcap", "Petite capitals"},
    {"pnum", "Proportional figures"},
    {"rclt", "Required contextual alternates"},
    {"rlig", "Required ligatures"},
    {"salt", "Stylistic alternates"},
    {"sinf", "Scientific inferiors"},
    {"size", "Optical size"},
    {"smcp", "Small capitals"},
    {"subs", "Subscript"},
    {"sups", "Superscript"},
    {"swsh", "Swash"},
    {"titl", "Titling"},
    {"tnum", "Tabular figures"},
    {"unic", "Unicase"},
    {"vert", "Vertical writing"},
    {"vkrn", "Vertical kerning"},
    {"vrt2", "Vertical alternates and rotation"},
    {"zero", "Slashed zero"},
    {"rvrn", "Required variation alternates"},
}};

// The number of a numbered feature ("ss07" with prefix "ss" and at most 20 is 7), or 0.
unsigned numbered(std::string_view tag, std::string_view prefix, unsigned at_most) {
  // Only the two characters after the first two are parsed, so the prefix is taken to be two long:
  // "ss07" gives 7, while "ss7a" (parse stops early), "ss00" and "ss21" (out of range) give 0.
  if (tag.size() != 4 || !tag.starts_with(prefix)) return 0;
  unsigned n = 0;
  auto [end, error] = std::from_chars(tag.data() + 2, tag.data() + 4, n);
  if (error != std::errc() || end != tag.data() + 4 || n == 0 || n > at_most) return 0;
  return n;
}

}  // namespace

EmbeddingRights embedding_rights(std::uint16_t fs_type) {
  EmbeddingRights rights;
  // The usage bits are tested from the most permissive down, so when several are set the first
  // match wins: 0x000C gives editable. With none of them set, usage keeps the EmbeddingRights
  // default.
  if (fs_type & 0x0008) {
    rights.usage = Embedding::editable;
  } else if (fs_type & 0x0004) {
    rights.usage = Embedding::preview_and_print;
  } else if (fs_type & 0x0002) {
    rights.usage = Embedding::restricted;
  }
  rights.no_subsetting = (fs_type & 0x0100) != 0;
  rights.bitmap_only = (fs_type & 0x0200) != 0;
  return rights;
}

std::optional<std::string> feature_name(std::string_view tag) {
  // Registered names are tried first, then ss01 to ss20 and cv01 to cv99, so "cv42" gives
  // "Character variant 42" and "ss21" or an unknown tag gives nothing.
  for (auto [known, name] : kFeatureNames) {
    if (known == tag) return std::string(name);
  }
  if (unsigned n = numbered(tag, "ss", 20)) return "Stylistic set " + std::to_string(n);
  if (unsigned n = numbered(tag, "cv", 99)) return "Character variant " + std::to_string(n);
  return std::nullopt;
}

std::optional<FaceDetails> read_face_details(Bytes data, std::uint32_t index) {
  // Only a face HarfBuzz accepts is described; there is no tolerant fallback here, so a face that
  // only the loose route reads has no details.
  HbFace face = accept_face(data, index);
  if (!face) return std::nullopt;
  // One fresh budget is shared by every name lookup below, the feature labels included.
  Budget budget(kFaceBudget);
  // The blobs stay alive to the end of the function, so the bytes handed to the readers remain
  // valid while names are looked up.
  HbBlob name = table(face.get(), "name"), os2_table = table(face.get(), "OS/2");
  const NameTable names = read_name_table(blob_bytes(name.get()));
  auto text = [&](std::uint16_t id) { return name_of(names, id, budget); };
  FaceDetails details;
  details.copyright = text(0);
  details.version = text(5);
  details.trademark = text(7);
  details.manufacturer = text(8);
  details.designer = text(9);
  details.description = text(10);
  details.vendor_url = text(11);
  details.designer_url = text(12);
  details.licence = text(13);
  details.licence_url = text(14);
  // When OS/2 is missing or too short for its version, embedding and vendor_id keep their
  // defaults.
  if (auto os2 = detail::read_os2(blob_bytes(os2_table.get()))) {
    details.embedding = embedding_rights(os2->fs_type);
    std::string vendor = os2->vendor_id;
    // Keeps only printable ASCII without space: "AB" followed by two NULs becomes "AB", and a
    // vendor of spaces alone ends empty and is left unset. Bytes above 0x7F fall outside the range
    // whether char is signed or not.
    std::erase_if(vendor, [](char c) { return c < 0x21 || c > 0x7E; });  // padding, NULs
    if (!vendor.empty()) details.vendor_id = std::move(vendor);
  }
  details.features = features_of(face.get(), names, budget);
  return details;
}

}  // namespace kw::font
