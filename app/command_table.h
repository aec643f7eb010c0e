// How commands are declared: a name and a handler that reads its typed arguments and answers
// JSON. Each topic keeps its own table; dispatch looks a name up in all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "json.h"

namespace kw::app {

/// A bad argument, named by its key; the bridge rejects the call with it.
struct ArgumentError {
  std::string key;
  std::string problem;
};

/// The argument object of one call. Each read either answers the typed value or throws
/// ArgumentError, so a handler must read all its arguments before it changes anything.
class Args {
 public:
  explicit Args(json::Object object) : object_(object) {}
  std::string string(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;

 private:
  json::Element require(std::string_view key) const;
  json::Object object_;
};

using Handler = std::string (*)(App& app, const Args& args);

struct Command {
  std::string_view name;
  Handler run;
};

/// snapshot, languages, log.
std::span<const Command> core_commands();
/// rescan, add_folder, folder_summary, remove_folder, set_favourite, set_active, coverage_for.
std::span<const Command> library_commands();
/// activation_report.
std::span<const Command> activation_commands();
/// campaigns and the other campaign commands.
std::span<const Command> campaign_commands();
/// matches_for.
std::span<const Command> similarity_commands();

}  // namespace kw::app
