// The campaign commands: the list and its changes, the grid, assigning a family to a cell,
// the proof and the coverage matrix.
#include <algorithm>

#include "campaign/campaign.h"
#include "command_table.h"
#include "files.h"
#include "font/font.h"
#include "views.h"

namespace kw::app {
namespace {

// Caps how many rows the coverage matrix may answer. The requested limit is clamped into 1..500,
// so a limit of 0 gives one row and a limit of 10000 gives 500.
constexpr std::uint64_t kMatrixRowsAtMost = 500;

// Callers pass the contents of a lock they already hold, so the list they answer shows the state
// they just changed.
std::string campaign_list(const library::Library& library) {
  json::Writer out;
  campaign::write(out, library.campaigns);
  return out.take();
}

// The campaign's grid under one holding of the lock, or null for an unknown id.
std::string grid_of(App& app, std::string_view id) {
  // The lock stays held while the grid is built and written, because campaign::grid reads both the
  // campaign and the library's faces.
  auto library = app.library.lock();
  campaign::Campaign* found = campaign::find(library->campaigns, id);
  if (!found) return "null";
  json::Writer out;
  campaign::write(out, campaign::grid(*found, library->faces));
  return out.take();
}

// The access is a temporary, so the lock is released once the list string has been built.
std::string answer_campaigns(App& app, const Args&) { return campaign_list(*app.library.lock()); }

// All arguments are read before the lock is taken. An ArgumentError thrown while an Access is
// alive would mark the library damaged for the rest of the process.
std::string answer_create_campaign(App& app, const Args& args) {
  std::string name = args.string("name");
  auto languages = args.strings("languages");
  std::string answer;
  {
    auto library = app.library.lock();
    std::int64_t id_seconds = now_seconds();
    library->campaigns.push_back(
        campaign::create(std::move(name), std::move(languages), id_seconds, now_seconds()));
    answer = campaign_list(*library);
  }
  // The save runs after the access scope has closed. App::save takes the library lock itself, and
  // std::mutex is not recursive, so calling it inside that scope would deadlock.
  app.save();
  return answer;
}

// An unknown id erases nothing. The unchanged list is still answered, and the file is still
// rewritten.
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

// For an unknown id the languages are left alone, but the list is still answered and the library
// still saved.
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

// A family that is absent or null reaches campaign::assign as an empty optional.
std::string answer_assign_family(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string role_id = args.string("roleId");
  std::string language = args.string("language");
  auto family = args.optional_string("family");
  {
    auto library = app.library.lock();
    auto* found = campaign::find(library->campaigns, id);
    // An unknown campaign answers "null" before anything is saved.
    if (!found) return "null";
    campaign::assign(*found, role_id, language, std::move(family));
  }
  app.save();
  // The grid is built under a second, separate holding of the lock. Another command may change the
  // library between the save and this answer.
  return grid_of(app, id);
}

// The characters of the line's sample that its face cannot set; none when the file has
// vanished or no longer parses.
std::vector<std::uint32_t> missing_on_disk(const campaign::PlannedLine& planned) {
  // A line without a face path is reported as missing no characters.
  if (!planned.path) return {};
  auto bytes = read_whole_file(*planned.path);
  if (!bytes) return {};
  // planned.index chooses the face inside a collection file.
  auto read = font::read_face(*bytes, *planned.path, planned.index);
  if (!read.face) return {};
  return coverage::missing_in_text(planned.line.sample, read.face->codepoints);
}

std::string answer_proof_campaign(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string role_id = args.string("roleId");
  auto text = args.optional_string("text");
  std::vector<campaign::PlannedLine> lines;
  {
    // The lines and their faces' locations are copied; the files are read without the lock.
    auto library = app.library.lock();
    // An unknown campaign id leaves `lines` empty, so the answer is "[]".
    if (auto* found = campaign::find(library->campaigns, id)) {
      lines = campaign::plan_proof(*found, role_id, text, library->faces);
    }
  }
  json::Writer out;
  out.begin_array();
  for (auto& planned : lines) {
    // Each file is read and parsed here, after the lock is released, so slow disk reads do not
    // hold up other commands.
    planned.line.missing = missing_on_disk(planned);
    campaign::write(out, planned.line);
  }
  out.end_array();
  return out.take();
}

std::string answer_coverage_matrix(App& app, const Args& args) {
  auto languages = args.strings("languages");
  std::uint64_t limit =
      std::clamp<std::uint64_t>(args.unsigned_integer("limit"), 1, kMatrixRowsAtMost);
  auto library = app.library.lock();
  // These pointers point into library->faces. They are valid only while `library` keeps the lock,
  // which it does until the answer is written.
  std::vector<const library::Face*> visible;
  for (const auto& face : library->faces) {
    if (!is_system_internal(face)) visible.push_back(&face);
  }
  auto rows = campaign::coverage_matrix(languages, visible);
  // Only the first `limit` rows are kept, in the order coverage_matrix returned them.
  if (rows.size() > limit) rows.resize(limit);
  json::Writer out;
  out.begin_array();
  for (const auto& row : rows) campaign::write(out, row);
  out.end_array();
  return out.take();
}

// Each entry pairs a command name and its handler with the argument keys and their types.
constexpr Command kCampaignCommands[] = {
    {"campaigns", answer_campaigns, {}},
    {"create_campaign",
     answer_create_campaign,
     {{"name", ArgType::string}, {"languages", ArgType::strings}}},
    {"delete_campaign", answer_delete_campaign, {{"id", ArgType::string}}},
    {"set_campaign_languages",
     answer_set_campaign_languages,
     {{"id", ArgType::string}, {"languages", ArgType::strings}}},
    {"assign_family",
     answer_assign_family,
     {{"id", ArgType::string},
      {"roleId", ArgType::string},
      {"language", ArgType::string},
      {"family", ArgType::optional_string}}},
    {"campaign_grid", answer_campaign_grid, {{"id", ArgType::string}}},
    {"proof_campaign",
     answer_proof_campaign,
     {{"id", ArgType::string}, {"roleId", ArgType::string}, {"text", ArgType::optional_string}}},
    {"coverage_matrix",
     answer_coverage_matrix,
     {{"languages", ArgType::strings}, {"limit", ArgType::unsigned_integer}}},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const Command> campaign_commands() { return kCampaignCommands; }

}  // namespace kw::app
