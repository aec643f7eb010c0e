// Campaigns: weight slots and preset roles, each role-by-language cell checked against the
// library, the grid, the proof and the coverage matrix.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "language/coverage.h"
#include "library/library.h"

namespace kw::campaign {

using coverage::Level;
using library::Campaign;
using library::Face;
using library::Role;
using library::WeightSlot;

/// What a weight slot asks of a face: a weight within `tolerance` (inclusive) of `target`.
struct SlotRule {
  std::string_view label;  // "Bold": the key in the resolution maps
  std::uint16_t target = 400;
  std::uint16_t tolerance = 0;
};

/// One cell checked against the library's faces.
struct Resolution {
  std::optional<std::string> family;
  Level coverage = Level::none;
  std::map<std::string, std::string> weight_faces;    // slot label -> face id
  std::vector<WeightSlot> missing_weights;            // in the role's order
  std::map<std::string, std::string> nearest_misses;  // slot label -> face id
  std::uint64_t usable_faces = 0;
  std::optional<std::string> italic_face;
  bool needs_italic = false;
};

struct GridCell {
  std::string role_id;
  std::string role_name;
  std::string language;
  std::string language_name;  // the table's English name, else the code
  Resolution resolution;
};

struct CampaignView {
  Campaign campaign;
  std::vector<GridCell> cells;  // roles in order, languages in order within each role
  std::uint64_t complete = 0;
  std::uint64_t total = 0;
};

struct ProofLine {
  std::string language;
  std::string language_name;
  std::string endonym;
  bool rtl = false;
  std::optional<std::string> sample;  // the language's own sample; nothing for the caller's text
  std::optional<std::string> family;
  std::optional<std::string> face_id;
  std::vector<std::uint32_t> missing;     // as coverage::missing_in_text reports them
  std::optional<std::string> unreadable;  // why the chosen face's file could not be checked
};

struct MatrixRow {
  std::string family;
  std::vector<Level> levels;  // one per requested language, in request order
  std::uint64_t full_count = 0;
  std::uint64_t weights = 0;  // the number of faces of the family
};

/// The label, target weight and tolerance of a slot.
SlotRule slot_rule(WeightSlot slot);
/// The three preset roles: headline, body, caption.
std::vector<Role> role_presets();
/// The assignment key of a role and a language: "role|language".
std::string key(std::string_view role_id, std::string_view language);
/// The family assigned to a role for a language, or nothing.
std::optional<std::string> assigned(const Campaign& campaign, std::string_view role_id,
                                    std::string_view language);

/// A new campaign with the preset roles, no assignments and empty notes; id "c<id_seconds>".
Campaign create(std::string name, std::vector<std::string> languages, std::int64_t id_seconds,
                std::int64_t created_at);
/// Replaces the languages and drops every assignment whose key no longer names a cell.
void set_languages(Campaign& campaign, std::vector<std::string> languages);
/// Stores `family` under the cell's key, or removes the key when `family` is nothing.
void assign(Campaign& campaign, std::string_view role_id, std::string_view language,
            std::optional<std::string> family);
/// The first campaign with the id, or null.
Campaign* find(std::vector<Campaign>& campaigns, std::string_view id);

/// The cell of `role` in `language` with `family` assigned, checked against all faces.
Resolution resolve(const std::optional<std::string>& family, std::string_view language,
                   const Role& role, const std::vector<Face>& faces);
/// Whether a resolved cell is settled: assigned, covered fully, every weight, italic if needed.
bool settled(const Resolution& resolution);
/// Every cell of the campaign resolved, with the count of settled cells.
CampaignView grid(const Campaign& campaign, const std::vector<Face>& faces);
/// The proof's lines for the role `role_id` (else the first role), the file of each line's face
/// still to be read; empty when the campaign has no roles. A text that is not blank is shown on
/// every line and so left out of the lines.
std::vector<ProofLine> plan_proof(const Campaign& campaign, std::string_view role_id,
                                  const std::optional<std::string>& text,
                                  const std::vector<Face>& faces);
/// Families graded per language, all-none families dropped, ranked by full count, face count,
/// then lower-cased name.
std::vector<MatrixRow> coverage_matrix(const std::vector<std::string>& languages,
                                       const std::vector<const Face*>& faces);

/// Writes a resolution as the grid answers it (the two maps in byte order of their labels).
void write(json::Writer& out, const Resolution& resolution);
/// Writes one grid cell.
void write(json::Writer& out, const GridCell& cell);
/// Writes the view `campaign_grid` and `assign_family` answer.
void write(json::Writer& out, const CampaignView& view);
/// Writes one proof line, its missing characters as one-character strings; a sample left out as
/// null.
void write(json::Writer& out, const ProofLine& line);
/// Writes one row of the coverage matrix.
void write(json::Writer& out, const MatrixRow& row);
/// Writes the campaigns as the campaign list commands answer them.
void write(json::Writer& out, const std::vector<Campaign>& campaigns);

}  // namespace kw::campaign
