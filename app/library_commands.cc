// The commands that change the library: rescan, watched folders, favourites, switching files
// on and off; and the coverage report of one face.
#include <algorithm>
#include <filesystem>
#include <set>

#include "activation.h"
#include "command_table.h"
#include "file_names.h"
#include "files.h"
#include "font/font.h"
#include "language/coverage.h"
#include "log.h"
#include "platform.h"
#include "views.h"

namespace kw::app {
namespace {

// Marks the app as scanning for as long as it lives.
class ScanningMark {
 public:
  // The constructor sets the scanning flag and the destructor clears it, so the flag drops when
  // the scope ends even if reading fonts throws. Copying is deleted because a second mark would
  // clear the flag while the first still stands.
  explicit ScanningMark(App& app) : app_(app) { app_.scanning = true; }
  ~ScanningMark() { app_.scanning = false; }
  ScanningMark(const ScanningMark&) = delete;
  ScanningMark& operator=(const ScanningMark&) = delete;

 private:
  App& app_;
};

// What a rescan changed, as the status bar says it ("3 fonts added, 1 removed"), or nothing.
std::string change_summary(const std::vector<library::Face>& before,
                           const std::vector<library::Face>& after,
                           const std::vector<std::string>& read) {
  // These sets hold views into the ids of `before` and `after`, so they are valid only while both
  // vectors stay unchanged. An id found in both sets counts as neither added nor removed.
  std::set<std::string_view> old_ids, new_ids;
  for (const auto& face : before) old_ids.insert(face.id);
  for (const auto& face : after) new_ids.insert(face.id);
  library::PathSet read_files(read.begin(), read.end());
  std::size_t added = 0, removed = 0, updated = 0;
  // A face counts as read again only if its id was already known and its file was read by this
  // scan. Example: before {a,b}, after {a,c}, with a's file read, gives 1 added, 1 removed and 1
  // read again.
  for (const auto& face : after) {
    if (!old_ids.contains(face.id)) {
      added++;
    } else if (read_files.contains(face.path)) {
      updated++;
    }
  }
  for (const auto& id : old_ids) removed += new_ids.contains(id) ? 0 : 1;
  std::string summary;
  // Only the first nonzero count says "font" or "fonts"; later ones append just the number. Counts
  // 3, 1, 0 give "3 fonts added, 1 removed". All zero gives an empty string, which the log line
  // leaves out.
  auto say = [&](std::size_t count, const char* what) {
    if (count == 0) return;
    if (summary.empty()) {
      summary = std::to_string(count) + (count == 1 ? " font " : " fonts ") + what;
    } else {
      summary += ", " + std::to_string(count) + " " + what;
    }
  };
  say(added, "added");
  say(removed, "removed");
  say(updated, "read again");
  return summary;
}

// The fonts are read without the library lock, so previews and every other command go on
// meanwhile; only files changed since the last scan are read. The fresh faces are merged with
// the library as it is at the end, keeping the favourites, dates and switched-on files
// changed during the scan.
std::string rescan(App& app) {
  {
    // Only one rescan runs at a time; a second caller waits here. This lock covers the scan and
    // the merge but not the save below.
    std::lock_guard one_at_a_time(app.rescans);
    std::vector<std::string> folders;
    std::vector<library::Face> known_faces;
    std::vector<library::FileStamp> known_stamps;
    {
      // The folders, faces and stamps are copied under a short library lock, so the scan below
      // reads fonts without holding it.
      auto library = app.library.lock();
      folders = library->watched_folders;
      known_faces = library->faces;
      known_stamps = library->file_stamps;
    }
    library::ScanOutcome outcome;
    {
      ScanningMark scanning(app);
      auto files = library::find_font_files(folders);
      auto left_out = take_non_utf8(files);
      for (const auto& path : left_out) {
        log_line("left out of the scan, its name is not valid UTF-8: " + escaped_path(path));
      }
      // This replaces the previous scan's count rather than adding to it.
      app.names_left_out = left_out.size();
      outcome = library::rescan_files(files, known_faces, known_stamps,
                                      platform::system_font_directories(),
                                      platform::protected_font_directories());
    }
    app.rescans_done++;
    auto library = app.library.lock();
    // The summary compares against the library's faces as they are now, not `known_faces`. It must
    // run before merge_scan replaces them.
    std::string summary = change_summary(library->faces, outcome.faces, outcome.read);
    log_line("rescan: " + std::to_string(outcome.read.size()) + " files read" +
             (summary.empty() ? "" : "; " + summary));
    // Merging into the current faces, not the copies taken before the scan, keeps changes other
    // commands made while the scan ran. The stamps are replaced outright.
    library->faces = library::merge_scan(library->faces, std::move(outcome.faces));
    library->file_stamps = std::move(outcome.stamps);
    library->last_scan = now_seconds();
    // A switched-on path is dropped when its file is gone. Because exists() reports false on
    // error, a path that cannot be checked is dropped too.
    std::erase_if(library->activated, [](const std::string& path) {
      std::error_code error;
      return !std::filesystem::exists(path, error);
    });
    app.set_change_summary(std::move(summary));
  }
  // The save and the snapshot come after both locks are released, so snapshot() can take the
  // library lock itself.
  app.save();
  return snapshot(app);
}

std::string answer_rescan(App& app, const Args&) { return rescan(app); }

// paths::same keeps an already watched folder from being added twice; the rescan runs either way.
std::string answer_add_folder(App& app, const Args& args) {
  std::string path = args.string("path");
  {
    auto library = app.library.lock();
    auto& folders = library->watched_folders;
    bool watched = std::any_of(folders.begin(), folders.end(),
                               [&](const std::string& f) { return paths::same(f, path); });
    if (!watched) folders.push_back(path);
  }
  return rescan(app);
}

// Every entry matching the path is erased. An unwatched path changes nothing but still triggers a
// rescan.
std::string answer_remove_folder(App& app, const Args& args) {
  std::string path = args.string("path");
  {
    auto library = app.library.lock();
    std::erase_if(library->watched_folders,
                  [&](const std::string& f) { return paths::same(f, path); });
  }
  return rescan(app);
}

std::string answer_set_favourite(App& app, const Args& args) {
  auto ids = args.strings("ids");
  bool favourite = args.boolean("favourite");
  {
    // Unknown or repeated ids are harmless: the set removes repeats, and ids with no face match
    // nothing.
    std::set<std::string> wanted(ids.begin(), ids.end());
    auto library = app.library.lock();
    for (auto& face : library->faces) {
      if (wanted.contains(face.id)) face.favourite = favourite;
    }
  }
  app.save();
  return snapshot(app);
}

// The distinct files of the named faces that may be switched: not protected, not unsupported.
std::vector<std::string> switchable_files(App& app, const std::vector<std::string>& ids) {
  std::set<std::string> wanted(ids.begin(), ids.end());
  // A PathSet keeps each file once, so a collection holding several of the named faces is switched
  // once.
  library::PathSet files;
  auto library = app.library.lock();
  for (const auto& face : library->faces) {
    if (wanted.contains(face.id) && !face.is_protected &&
        face.format != library::Format::unsupported) {
      files.insert(face.path);
    }
  }
  return {files.begin(), files.end()};
}

std::string answer_set_active(App& app, const Args& args) {
  auto ids = args.strings("ids");
  bool on = args.boolean("on");
  auto files = switchable_files(app, ids);
  // The font manager works with no lock held; its outcomes apply to the library as it is now.
  auto outcomes = on ? platform::activate(files) : platform::deactivate(files);
  {
    auto library = app.library.lock();
    // Only successful outcomes change the switched-on set; failed ones go into "failures" in the
    // answer instead.
    for (const auto& outcome : outcomes) {
      if (!outcome.ok) continue;
      if (on) {
        library->activated.insert(outcome.path);
      } else {
        library->activated.erase(outcome.path);
      }
    }
  }
  app.save();
  json::Writer out;
  out.begin_object().key("failures").begin_array();
  for (const auto& outcome : outcomes) {
    if (!outcome.ok) platform::write(out, outcome);
  }
  // The answer has the shape {failures: [...], snapshot: {...}}, with the Snapshot's JSON embedded
  // unparsed.
  out.end_array().key("snapshot").raw(snapshot(app)).end_object();
  return out.take();
}

std::string answer_coverage_for(App& app, const Args& args) {
  std::string id = args.string("id");
  std::string sample = args.string("sample");
  std::string path;
  std::uint32_t index = 0;
  {
    auto library = app.library.lock();
    auto& faces = library->faces;
    auto found =
        std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.id == id; });
    // The answer is "null" for an unknown id, an unreadable file, or a file that no longer reads
    // as a font. The file is read after the lock is released.
    if (found == faces.end()) return "null";
    path = found->path;
    index = found->index;
  }
  std::string error;
  auto bytes = read_whole_file(path, &error);
  if (!bytes) {
    log_line("coverage_for: cannot read " + path + ": " + error);
    return "null";
  }
  auto read = font::read_face(*bytes, path, index);
  if (!read.face) {
    log_line("coverage_for: " + path + " no longer reads as a font: " + read.error);
    return "null";
  }
  // The report pairs the face's coverage over every set that evaluate_all checks with the
  // characters of `sample` that the face lacks.
  coverage::CoverageReport report{coverage::evaluate_all(read.face->codepoints),
                                  coverage::missing_in_text(sample, read.face->codepoints)};
  json::Writer out;
  coverage::write(out, report);
  return out.take();
}

// The trailing true marks every command except coverage_for, whose sample argument is capped at
// kTextBytesAtMost.
constexpr Command kLibraryCommands[] = {
    {"rescan", answer_rescan, {}, true},
    {"add_folder", answer_add_folder, {{"path", ArgType::string}}, true},
    {"remove_folder", answer_remove_folder, {{"path", ArgType::string}}, true},
    {"set_favourite",
     answer_set_favourite,
     {{"ids", ArgType::strings}, {"favourite", ArgType::boolean}},
     true},
    {"set_active", answer_set_active, {{"ids", ArgType::strings}, {"on", ArgType::boolean}}, true},
    {"coverage_for",
     answer_coverage_for,
     {{"id", ArgType::string}, {"sample", ArgType::string, kTextBytesAtMost}}},
};

}  // namespace

// The table is a constexpr namespace-scope array, so the returned span stays valid for the whole
// run.
std::span<const Command> library_commands() { return kLibraryCommands; }

}  // namespace kw::app
