// The command surface: one table of named commands with JSON arguments and JSON answers,
// shared by the window, the loopback HTTP mode and `kernwell call`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app.h"

namespace kw::app {

/// A command's JSON answer, or the bridge's rejection (unknown command, bad argument).
struct Reply {
  bool ok = false;
  std::string body;  // the JSON answer when ok, else the rejection message
  /// For a command that changes the library: why the library is not saved after it.
  std::optional<std::string> save_problem;
};

/// Every command, one line each: its name, then each argument as "key: type", comma-separated.
std::string command_list();

/// The origin of the changes the folder watcher makes.
inline constexpr std::string_view kFolderWatcher = "folders";

/// Rescans the library for the folder watcher, as the rescan command does but without its
/// answer and only in the folders of `scope` (all watched folders when none), publishing the
/// change as made by `kFolderWatcher` only when it found one.
void rescan_for_watcher(App& app, std::vector<std::string> scope);

/// Runs the command `name` with the JSON argument object `args` and answers its JSON. A
/// change is published to the app's change feed as made by `origin`.
Reply dispatch(App& app, std::string_view name, std::string_view args,
               std::string_view origin = "call");

}  // namespace kw::app
