// How commands are declared: a name and a handler that reads its typed arguments and answers
// JSON. Each topic keeps its own table; dispatch looks a name up in all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "state/app.h"

namespace kw::app {

/// The JSON type one argument of a command takes.
enum class ArgType { none, string, optional_string, boolean, unsigned_integer, strings, object };

/// One argument a command reads: its key, its type (`none` marks an unused slot) and, for an
/// argument whose size sets the command's work, the most it may hold: bytes of a string,
/// entries of a list (0: no bound of its own).
struct Param {
  std::string_view key;
  ArgType type = ArgType::none;
  std::size_t at_most = 0;
};

/// A language list: the table has 59 languages, and a campaign may add codes of its own.
constexpr std::size_t kLanguagesAtMost = 256;
/// A sample or proof text in bytes: pages of copy, far beyond what a proof line shows.
constexpr std::size_t kTextBytesAtMost = std::size_t{64} * 1024;
/// A message for the log in bytes, as long as a text: the log cuts a long one to its line.
constexpr std::size_t kLogMessageBytesAtMost = kTextBytesAtMost;
/// A campaign's name: a line in the sidebar, never a document.
constexpr std::size_t kNameBytesAtMost = 1024;

/// The most arguments one command takes.
constexpr std::size_t kParamsAtMost = 4;

/// A bad argument, named by its key; the bridge rejects the call with it.
struct ArgumentError {
  std::string key;
  std::string problem;
};

/// The argument object of one call. Each read either answers the typed value or throws
/// ArgumentError, so a handler must read all its arguments before it changes anything. A read
/// of a key the command does not declare with that type is refused the same way, so the
/// declarations that `kernwell call --list` prints cannot drift from what handlers read. A
/// value larger than its declared bound is refused before any of it is copied.
class Args {
 public:
  Args(json::Object object, std::span<const Param> params) : object_(object), params_(params) {}
  std::string string(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  // A record the handler reads itself, valid while the call's arguments are.
  json::Element object(std::string_view key) const;

 private:
  const Param& declared(std::string_view key, ArgType type) const;
  json::Element require(const Param& param) const;
  json::Object object_;
  std::span<const Param> params_;
};

using Handler = std::string (*)(App& app, const Args& args);

struct Command {
  std::string_view name;
  Handler run;
  Param params[kParamsAtMost];
  bool changes = false;  // changes the library (and saves it)
};

/// The declared arguments of `command`, without the unused slots.
std::span<const Param> params_of(const Command& command);
/// How `type` reads in messages and listings: "string", "list of strings", ...
std::string_view type_name(ArgType type);

/// snapshot, start_snapshot, languages, log.
std::span<const Command> core_commands();
/// rescan, scan_progress, add_folder, folder_summary, remove_folder, set_favourite, set_active,
/// show_in_file_manager.
std::span<const Command> library_commands();
/// What a rescan changed.
struct Rescanned {
  bool shown = false;    // the faces or the switched-on files, as the pages show them
  bool to_save = false;  // anything library.json holds (or its last save failed)
};
/// Rescans the watched folders into the library (only the folders of `scope` and below, when
/// given: what changed is known to be there), without saving it. What changed is kept in
/// words for the change the caller publishes. A rescan that would leave the library holding
/// more than library::kMostFaces faces or a library.json over kStoredFileAtMost changes
/// nothing and throws std::runtime_error saying so.
Rescanned rescan_library(App& app, std::vector<std::string> scope);
/// activation_report.
std::span<const Command> activation_commands();
/// campaigns and the other campaign commands.
std::span<const Command> campaign_commands();
/// matches_for.
std::span<const Command> similarity_commands();
/// install_fonts, upload_fonts.
std::span<const Command> install_commands();
/// remove_from_disk, restore_from_trash.
std::span<const Command> trash_commands();
/// face_details, coverage_for, characters_of, character_name, faces_with_characters.
std::span<const Command> face_detail_commands();
/// duplicates.
std::span<const Command> duplicates_commands();

}  // namespace kw::app
