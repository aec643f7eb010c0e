// The campaign commands: the list and its changes, the grid, assigning a family to a cell,
// the proof and the coverage matrix.
#include <algorithm>

#include "campaign/campaign.h"
#include "commands/command_table.h"
#include "commands/face_file.h"
#include "commands/views.h"
#include "library/library.h"

namespace kw::app {
namespace {

constexpr std::uint64_t kMatrixRowsAtMost = 500;

std::string campaign_list(const library::Library& library) {
  json::Writer out;
  campaign::write(out, library.campaigns);
  return out.take();
}

// The campaign's grid under one holding of the lock, or null for an unknown id.
std::string grid_of(App& app, std::string_view id) {
  auto library = app.library.lock();
  campaign::Campaign* found = campaign::find(library->campaigns, id);
  if (!found) return "null";
  json::Writer out;
  campaign::write(out, campaign::grid(*found, library->faces));
  return out.take();
}

// "c<seconds>", with "-2", "-3"... added when a campaign made in the same second has it, so
// that every command taking an id acts on exactly one campaign.
std::string unused_campaign_id(const std::vector<campaign::Campaign>& campaigns,
                               std::int64_t seconds) {
  std::string base = "c" + std::to_string(seconds);
  auto taken = [&](const std::string& id) {
    return std::any_of(campaigns.begin(), campaigns.end(),
                       [&](const campaign::Campaign& c) { return c.id == id; });
  };
  std::string id = base;
  for (int n = 2; taken(id); ++n) id = base + "-" + std::to_string(n);
  return id;
}

std::string answer_campaigns(App& app, const Args&) { return campaign_list(*app.library.lock()); }

std::string answer_create_campaign(App& app, const Args& args) {
  std::string name = args.string("name");
  auto languages = args.strings("languages");
  std::string answer;
  {
    auto library = app.library.lock();
    std::int64_t seconds = now_seconds();
    auto made = campaign::create(std::move(name), std::move(languages), seconds, seconds);
    made.id = unused_campaign_id(library->campaigns, seconds);
    library->campaigns.push_back(std::move(made));
    answer = campaign_list(*library);
  }
  app.save();
  return answer;
}

std::string answer_delete_campaign(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string answer;
  {
    auto library = app.library.lock();
    std::erase_if(library->campaigns, [&](const campaign::Campaign& c) { return c.id == id; });
    answer = campaign_list(*library);
  }
  app.save();
  return answer;
}

// Nothing but spaces, tabs and line breaks, or nothing at all.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A campaign as the campaign list answers it, held to what creating and renaming one allow.
library::Campaign campaign_to_restore(const Args& args) {
  auto campaign = library::campaign_from(args.object("campaign"));
  if (!campaign) throw ArgumentError{"campaign", "is not a campaign as the campaign list gives it"};
  if (blank(campaign->id)) throw ArgumentError{"campaign", "must have an id"};
  if (blank(campaign->name)) throw ArgumentError{"campaign", "must have a name that is not blank"};
  if (campaign->name.size() > kNameBytesAtMost) {
    throw ArgumentError{"campaign",
                        "has a name longer than " + std::to_string(kNameBytesAtMost) + " bytes"};
  }
  if (campaign->languages.size() > kLanguagesAtMost) {
    throw ArgumentError{"campaign",
                        "has more than " + std::to_string(kLanguagesAtMost) + " languages"};
  }
  return std::move(*campaign);
}

// Takes a deleted campaign back with its id and everything it held, in its place by creation
// time; refused when a campaign has that id now, so that every id names one campaign.
std::string answer_restore_campaign(App& app, const Args& args) {
  library::Campaign restored = campaign_to_restore(args);
  std::string id = restored.id, answer;
  bool taken = false;
  {
    auto library = app.library.lock();
    auto& campaigns = library->campaigns;
    taken = campaign::find(campaigns, id) != nullptr;
    if (!taken) {
      auto later = std::find_if(
          campaigns.begin(), campaigns.end(),
          [&](const campaign::Campaign& c) { return c.created_at > restored.created_at; });
      campaigns.insert(later, std::move(restored));
      answer = campaign_list(*library);
    }
  }
  // Refused once the lock is released: a refusal under it would mark the library damaged.
  if (taken) throw ArgumentError{"campaign", "has the id of a campaign that exists: " + id};
  app.save();
  return answer;
}

// A blank name is refused: the sidebar would show an item with no label.
std::string answer_rename_campaign(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string name = args.string("name");
  if (blank(name)) throw ArgumentError{"name", "must not be blank"};
  std::string answer;
  {
    auto library = app.library.lock();
    if (auto* found = campaign::find(library->campaigns, id)) found->name = std::move(name);
    answer = campaign_list(*library);
  }
  app.save();
  return answer;
}

std::string answer_set_campaign_languages(App& app, const Args& args) {
  std::string id = args.string("id");
  auto languages = args.strings("languages");
  std::string answer;
  {
    auto library = app.library.lock();
    if (auto* found = campaign::find(library->campaigns, id)) {
      campaign::set_languages(*found, std::move(languages));
    }
    answer = campaign_list(*library);
  }
  app.save();
  return answer;
}

std::string answer_campaign_grid(App& app, const Args& args) {
  return grid_of(app, args.string("id"));
}

std::string answer_assign_family(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string role_id = args.string("roleId");
  std::string language = args.string("language");
  auto family = args.optional_string("family");
  {
    auto library = app.library.lock();
    auto* found = campaign::find(library->campaigns, id);
    if (!found) return "null";
    campaign::assign(*found, role_id, language, std::move(family));
  }
  app.save();
  return grid_of(app, id);
}

// Fills in the characters of `shown` that the line's face cannot set, read from its file now;
// a face whose file is gone, not a regular file or no longer a font is reported instead.
void check_on_disk(App& app, campaign::ProofLine& line, const std::string& shown) {
  if (!line.face_id) return;
  std::string error;
  auto file = face_file(app, *line.face_id, "proof_campaign", &error);
  if (!file) {
    line.unreadable = "its file cannot be read: " + error;
    return;
  }
  auto face = read_face_again(*file, "proof_campaign", &error);
  if (!face) {
    line.unreadable = "its file no longer reads as a font: " + error;
    return;
  }
  line.missing = coverage::missing_in_text(shown, face->codepoints);
}

std::string answer_proof_campaign(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string role_id = args.string("roleId");
  auto text = args.optional_string("text");
  std::vector<campaign::ProofLine> lines;
  {
    // The lines are planned under the lock; their faces' files are read without it.
    auto library = app.library.lock();
    if (auto* found = campaign::find(library->campaigns, id)) {
      lines = campaign::plan_proof(*found, role_id, text, library->faces);
    }
  }
  json::Writer out;
  out.begin_array();
  for (auto& line : lines) {
    check_on_disk(app, line, line.sample ? *line.sample : *text);
    campaign::write(out, line);
  }
  out.end_array();
  return out.take();
}

// What the matrix grades, copied under the lock so that the grading runs without it: each
// face's family and language lists, leaving out the system's own families and counting a face
// once however many identical copies it has.
std::vector<library::Face> graded_faces(App& app) {
  std::vector<library::Face> out;
  auto library = app.library.lock();
  const auto& faces = library->faces;
  auto stand_ins = library::stand_ins(library::copy_groups(*library),
                                      library::active_faces(*library), faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& face = faces[i];
    if (is_system_internal(face) || stand_ins[i] != i) continue;
    library::Face graded;
    graded.family = face.family;
    graded.languages_full = face.languages_full;
    graded.languages_partial = face.languages_partial;
    out.push_back(std::move(graded));
  }
  return out;
}

std::string answer_coverage_matrix(App& app, const Args& args) {
  auto languages = args.strings("languages");
  std::uint64_t limit =
      std::clamp<std::uint64_t>(args.unsigned_integer("limit"), 1, kMatrixRowsAtMost);
  std::vector<library::Face> graded = graded_faces(app);
  std::vector<const library::Face*> faces;
  faces.reserve(graded.size());
  for (const auto& face : graded) faces.push_back(&face);
  auto rows = campaign::coverage_matrix(languages, faces);
  if (rows.size() > limit) rows.resize(limit);
  json::Writer out;
  out.begin_array();
  for (const auto& row : rows) campaign::write(out, row);
  out.end_array();
  return out.take();
}

constexpr Command kCampaignCommands[] = {
    {"campaigns", answer_campaigns, {}},
    {"create_campaign",
     answer_create_campaign,
     {{"name", ArgType::string, kNameBytesAtMost},
      {"languages", ArgType::strings, kLanguagesAtMost}},
     true},
    {"rename_campaign",
     answer_rename_campaign,
     {{"id", ArgType::string}, {"name", ArgType::string, kNameBytesAtMost}},
     true},
    {"delete_campaign", answer_delete_campaign, {{"id", ArgType::string}}, true},
    {"restore_campaign", answer_restore_campaign, {{"campaign", ArgType::object}}, true},
    {"set_campaign_languages",
     answer_set_campaign_languages,
     {{"id", ArgType::string}, {"languages", ArgType::strings, kLanguagesAtMost}},
     true},
    {"assign_family",
     answer_assign_family,
     {{"id", ArgType::string},
      {"roleId", ArgType::string},
      {"language", ArgType::string},
      {"family", ArgType::optional_string}},
     true},
    {"campaign_grid", answer_campaign_grid, {{"id", ArgType::string}}},
    {"proof_campaign",
     answer_proof_campaign,
     {{"id", ArgType::string},
      {"roleId", ArgType::string},
      {"text", ArgType::optional_string, kTextBytesAtMost}}},
    {"coverage_matrix",
     answer_coverage_matrix,
     {{"languages", ArgType::strings, kLanguagesAtMost}, {"limit", ArgType::unsigned_integer}}},
};

}  // namespace

std::span<const Command> campaign_commands() { return kCampaignCommands; }

}  // namespace kw::app
