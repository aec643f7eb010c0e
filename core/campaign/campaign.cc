/*
 * Keeps campaigns of roles and languages, with assignments stored under "role|language" keys, and
 * checks each cell against the library's faces. A cell's family is narrowed to the faces that list
 * the language (or all of them when none do), and each weight slot then takes the nearest upright
 * face, which counts only within the slot's tolerance. grid resolves every cell and counts the
 * settled ones, plan_proof picks one upright face near weight 400 per language, and
 * coverage_matrix grades and ranks families. The write overloads turn each result into JSON.
 */
#include "campaign/campaign.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "base/utf8.h"
#include "language/language.h"

namespace kw::campaign {
namespace {

// Looked up by the slot's numeric value, in slot_rule and in the weightLabels loop, so entries
// follow slot order. Example: Regular accepts 340..460, Bold 610..790.
constexpr std::array<SlotRule, 6> kSlotRules{{
    {"Light", 300, 90},
    {"Regular", 400, 60},
    {"Medium", 500, 45},
    {"Semibold", 600, 45},
    {"Bold", 700, 90},
    {"Black", 900, 90},
}};

// The weight the proof face and the italic face are chosen nearest to.
constexpr std::uint16_t kProofWeight = 400;

using FaceList = std::vector<const Face*>;

unsigned distance(const Face& face, std::uint16_t target) {
  // Both weights are widened to int before subtracting, so 350 against 400 gives 50 rather than
  // wrapping.
  return static_cast<unsigned>(std::abs(int{face.weight} - int{target}));
}

// The face whose weight is closest to `target`; the earlier one wins a tie.
const Face* nearest(const FaceList& faces, std::uint16_t target) {
  const Face* best = nullptr;
  for (const Face* face : faces) {
    // The strict comparison keeps the earlier face on a tie: 350 and 450 against 400 are both 50
    // away, so the first listed wins; an empty list gives null.
    if (!best || distance(*face, target) < distance(*best, target)) best = face;
  }
  return best;
}

// Takes a plain function pointer, so only capture-free predicates such as upright and italic fit.
FaceList where(const FaceList& faces, bool (*keep)(const Face&)) {
  FaceList out;
  std::copy_if(faces.begin(), faces.end(), std::back_inserter(out),
               [&](const Face* face) { return keep(*face); });
  return out;
}

bool upright(const Face& face) { return !face.italic; }
bool italic(const Face& face) { return face.italic; }

// Pointers into `faces`, valid only while that vector is unchanged; names are matched byte for
// byte.
FaceList family_faces(const std::vector<Face>& faces, std::string_view family) {
  FaceList out;
  for (const Face& face : faces) {
    if (face.family == family) out.push_back(&face);
  }
  return out;
}

// Starts at none and keeps the better level of any face, so an empty list grades none.
Level family_level(const FaceList& faces, std::string_view language) {
  Level level = Level::none;
  for (const Face* face : faces)
    level = coverage::better(level, library::level_of(*face, language));
  return level;
}

// The faces that list the language at all, or every face of the family when none does.
FaceList pool_of(const FaceList& faces, std::string_view language) {
  FaceList pool;
  for (const Face* face : faces) {
    if (library::level_of(*face, language) != Level::none) pool.push_back(face);
  }
  // The fallback lets a family that never lists the language still have its weights resolved.
  return pool.empty() ? faces : pool;
}

void resolve_weights(const FaceList& pool, const Role& role, Resolution& out) {
  FaceList candidates = where(pool, upright);
  // A family with only italic faces falls back to the whole pool, so its slots can still be met.
  if (candidates.empty()) candidates = pool;
  for (WeightSlot slot : role.weights) {
    SlotRule rule = slot_rule(slot);
    // Needs a non-empty pool; resolve only calls this with one, so `face` is always set.
    const Face* face = nearest(candidates, rule.target);
    // Example: Semibold aims at 600 with tolerance 45; a nearest face of 700 is 100 away, so the
    // slot is missing and that face is kept as the nearest miss.
    if (distance(*face, rule.target) <= rule.tolerance) {
      out.weight_faces[std::string(rule.label)] = face->id;
    } else {
      out.missing_weights.push_back(slot);
      out.nearest_misses[std::string(rule.label)] = face->id;
    }
  }
}

bool blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Ill-formed bytes decode to U+FFFD, which is not white space, so such text is never blank;
    // empty text is.
    if (!u_isUWhiteSpace(static_cast<UChar32>(utf8::next(text, pos)))) return false;
  }
  return true;
}

void write_optional(json::Writer& out, const std::optional<std::string>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

void write_map(json::Writer& out, const std::map<std::string, std::string>& map) {
  out.begin_object();
  for (const auto& [label, id] : map) out.key(label).string(id);
  out.end_object();
}

}  // namespace

// The slot's value must be below the table's six entries.
SlotRule slot_rule(WeightSlot slot) { return kSlotRules[static_cast<std::size_t>(slot)]; }

std::vector<Role> role_presets() {
  using enum WeightSlot;
  // Only the body role asks for an italic face.
  return {
      {"headline", "Headline", {regular, bold}, false, 0},
      {"body", "Body", {regular, bold}, true, 1},
      {"caption", "Caption", {regular}, false, 2},
  };
}

// Example: role "body" and language "fr" give "body|fr".
std::string key(std::string_view role_id, std::string_view language) {
  std::string out(role_id);
  out += '|';
  out += language;
  return out;
}

std::optional<std::string> assigned(const Campaign& campaign, std::string_view role_id,
                                    std::string_view language) {
  auto found = campaign.assignments.find(key(role_id, language));
  if (found == campaign.assignments.end()) return std::nullopt;
  return found->second;
}

Campaign create(std::string name, std::vector<std::string> languages, std::int64_t id_seconds,
                std::int64_t created_at) {
  Campaign campaign;
  // Example: id_seconds 42 gives "c42".
  campaign.id = "c" + std::to_string(id_seconds);
  campaign.name = std::move(name);
  campaign.languages = std::move(languages);
  campaign.roles = role_presets();
  campaign.created_at = created_at;
  return campaign;
}

void set_languages(Campaign& campaign, std::vector<std::string> languages) {
  campaign.languages = std::move(languages);
  // Every key the new roles-by-languages grid can hold; any assignment for a dropped language
  // leaves with it.
  std::set<std::string> valid;
  for (const auto& role : campaign.roles) {
    for (const auto& language : campaign.languages) valid.insert(key(role.id, language));
  }
  std::erase_if(campaign.assignments,
                [&](const auto& entry) { return !valid.contains(entry.first); });
}

void assign(Campaign& campaign, std::string_view role_id, std::string_view language,
            std::optional<std::string> family) {
  if (family) {
    // Replaces any family the cell already had.
    campaign.assignments[key(role_id, language)] = std::move(*family);
  } else {
    campaign.assignments.erase(key(role_id, language));
  }
}

Campaign* find(std::vector<Campaign>& campaigns, std::string_view id) {
  auto found = std::find_if(campaigns.begin(), campaigns.end(),
                            [&](const Campaign& c) { return c.id == id; });
  return found == campaigns.end() ? nullptr : &*found;
}

Resolution resolve(const std::optional<std::string>& family, std::string_view language,
                   const Role& role, const std::vector<Face>& faces) {
  Resolution out;
  // Kept even when no face has that family, so the cell still shows what was assigned.
  out.family = family;
  out.needs_italic = role.needs_italic;
  FaceList members = family ? family_faces(faces, *family) : FaceList{};
  // Unassigned, or a family with no faces: every slot is missing, coverage stays none and
  // usable_faces 0, so the cell never settles.
  if (members.empty()) {
    out.missing_weights = role.weights;
    return out;
  }
  out.coverage = family_level(members, language);
  FaceList pool = pool_of(members, language);
  // Counts the narrowed pool, which is every member when no face lists the language.
  out.usable_faces = pool.size();
  resolve_weights(pool, role, out);
  if (role.needs_italic) {
    // Chosen from the same pool, aiming at 400; with no italic face italic_face stays empty, and a
    // role needing one does not settle.
    if (const Face* face = nearest(where(pool, italic), kProofWeight)) out.italic_face = face->id;
  }
  return out;
}

bool settled(const Resolution& resolution) {
  // Partial coverage never settles a cell, however many weights are met.
  return resolution.family && resolution.coverage == Level::full &&
         resolution.missing_weights.empty() && (!resolution.needs_italic || resolution.italic_face);
}

CampaignView grid(const Campaign& campaign, const std::vector<Face>& faces) {
  CampaignView view{campaign, {}, 0, 0};
  for (const Role& role : campaign.roles) {
    for (const std::string& language : campaign.languages) {
      // An unknown code has no profile, and the code itself stands in for its name.
      const auto* row = language::profile(language);
      GridCell cell{role.id, role.name, language, row ? row->name : language,
                    resolve(assigned(campaign, role.id, language), language, role, faces)};
      if (settled(cell.resolution)) ++view.complete;
      view.cells.push_back(std::move(cell));
    }
  }
  // Example: three roles and four languages give twelve cells.
  view.total = view.cells.size();
  return view;
}

std::vector<ProofLine> plan_proof(const Campaign& campaign, std::string_view role_id,
                                  const std::optional<std::string>& text,
                                  const std::vector<Face>& faces) {
  // Checked first because the fallback below needs a first role.
  if (campaign.roles.empty()) return {};
  auto role = std::find_if(campaign.roles.begin(), campaign.roles.end(),
                           [&](const Role& r) { return r.id == role_id; });
  // An unknown role id proofs the first role.
  if (role == campaign.roles.end()) role = campaign.roles.begin();
  // A text of only white space counts as none, so each line keeps its language's sample.
  bool own_text = text && !blank(*text);
  std::vector<ProofLine> out;
  for (const std::string& language : campaign.languages) {
    const auto* row = language::profile(language);
    ProofLine line;
    line.language = language;
    line.language_name = row ? row->name : language;
    line.endonym = row ? row->endonym : "";
    line.rtl = row && row->direction == language::Direction::right_to_left;
    // With the caller's text the sample stays unset and is written as null; an unknown language
    // without it gets an empty sample, not null.
    if (!own_text) line.sample = row ? row->sample_text : "";
    line.family = assigned(campaign, role->id, language);
    if (line.family) {
      // Only upright faces qualify here, with no fallback as in resolve_weights, so a family of
      // italics alone leaves face_id empty.
      const Face* face = nearest(where(family_faces(faces, *line.family), upright), kProofWeight);
      if (face) line.face_id = face->id;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<MatrixRow> coverage_matrix(const std::vector<std::string>& languages,
                                       const std::vector<const Face*>& faces) {
  std::map<std::string_view, FaceList> families;
  // Keys view the faces' own family strings, so the map lives only while those faces do.
  for (const Face* face : faces) families[face->family].push_back(face);
  std::vector<std::pair<std::string, MatrixRow>> ranked;  // lower-cased name, row
  for (const auto& [family, members] : families) {
    MatrixRow row{std::string(family), {}, 0, members.size()};
    for (const auto& language : languages) {
      row.levels.push_back(family_level(members, language));
      if (row.levels.back() == Level::full) ++row.full_count;
    }
    bool any = std::any_of(row.levels.begin(), row.levels.end(),
                           [](Level level) { return level != Level::none; });
    // A family graded none in every language is dropped; with no languages the levels are empty
    // and every family is dropped.
    if (any) ranked.emplace_back(language::lower_case(family), std::move(row));
  }
  // Example: two families each full in three languages, with four and two faces, rank the
  // four-face family first; a tie on both goes by lower-cased name.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second.full_count != b.second.full_count)
      return a.second.full_count > b.second.full_count;
    if (a.second.weights != b.second.weights) return a.second.weights > b.second.weights;
    return a.first < b.first;  // std::string compares bytes as unsigned
  });
  std::vector<MatrixRow> out;
  out.reserve(ranked.size());
  for (auto& entry : ranked) out.push_back(std::move(entry.second));
  return out;
}

void write(json::Writer& out, const Resolution& resolution) {
  out.begin_object();
  out.key("family");
  write_optional(out, resolution.family);
  out.key("coverage").string(coverage::level_name(resolution.coverage));
  out.key("weightFaces");
  write_map(out, resolution.weight_faces);
  out.key("missingWeights").begin_array();
  // Slots are written by their code names here, while the maps are keyed by the table's labels.
  for (WeightSlot slot : resolution.missing_weights) out.string(library::slot_name(slot));
  out.end_array();
  out.key("nearestMisses");
  write_map(out, resolution.nearest_misses);
  out.key("usableFaces").number(resolution.usable_faces);
  out.key("italicFace");
  write_optional(out, resolution.italic_face);
  out.key("needsItalic").boolean(resolution.needs_italic);
  out.end_object();
}

void write(json::Writer& out, const GridCell& cell) {
  out.begin_object();
  out.key("roleId").string(cell.role_id);
  out.key("roleName").string(cell.role_name);
  out.key("language").string(cell.language);
  out.key("languageName").string(cell.language_name);
  out.key("resolution");
  write(out, cell.resolution);
  out.end_object();
}

void write(json::Writer& out, const CampaignView& view) {
  out.begin_object();
  out.key("campaign");
  library::write(out, view.campaign);
  out.key("cells").begin_array();
  for (const auto& cell : view.cells) write(out, cell);
  out.end_array();
  // The words for the slots, so the page names weights as the back end does.
  out.key("weightLabels").begin_object();
  // Casts each table index back to a slot, pairing every code name with its label.
  for (std::size_t slot = 0; slot < kSlotRules.size(); ++slot) {
    out.key(library::slot_name(static_cast<WeightSlot>(slot))).string(kSlotRules[slot].label);
  }
  out.end_object();
  out.key("complete").number(view.complete);
  out.key("total").number(view.total);
  out.end_object();
}

void write(json::Writer& out, const ProofLine& line) {
  out.begin_object();
  out.key("language").string(line.language);
  out.key("languageName").string(line.language_name);
  out.key("endonym").string(line.endonym);
  out.key("rtl").boolean(line.rtl);
  out.key("sample");
  write_optional(out, line.sample);
  out.key("family");
  write_optional(out, line.family);
  out.key("faceId");
  write_optional(out, line.face_id);
  out.key("missing");
  coverage::write_characters(out, line.missing);
  out.key("unreadable");
  write_optional(out, line.unreadable);
  out.end_object();
}

void write(json::Writer& out, const MatrixRow& row) {
  out.begin_object();
  out.key("family").string(row.family);
  out.key("levels").begin_array();
  for (Level level : row.levels) out.string(coverage::level_name(level));
  out.end_array();
  out.key("fullCount").number(row.full_count);
  out.key("weights").number(row.weights);
  out.end_object();
}

void write(json::Writer& out, const std::vector<Campaign>& campaigns) {
  out.begin_array();
  for (const auto& campaign : campaigns) library::write(out, campaign);
  out.end_array();
}

}  // namespace kw::campaign
