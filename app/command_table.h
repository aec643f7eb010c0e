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

#include "app.h"
#include "json.h"

namespace kw::app {

/// A bad argument, named by its key; the bridge rejects the call with it.
struct ArgumentError {
  std::string key;
  std::string problem;
};

/// Bounds on arguments whose size sets a command's work and answer, checked as they are read.
/// A language list: the table has 59 languages, and a campaign may add codes of its own.
constexpr std::size_t kLanguagesAtMost = 256;
/// A sample or proof text in bytes: pages of copy, far beyond what a proof line shows.
constexpr std::size_t kTextBytesAtMost = 64 * 1024;
/// A message for the log in bytes.
constexpr std::size_t kLogMessageBytesAtMost = 4096;

/// The argument object of one call. Each read either answers the typed value or throws
/// ArgumentError, so a handler must read all its arguments before it changes anything. A
/// string longer than `bytes_at_most`, or a list longer than `at_most`, is refused.
class Args {
 public:
  static constexpr std::size_t kAny = SIZE_MAX;

  explicit Args(json::Object object) : object_(object) {}
  std::string string(std::string_view key, std::size_t bytes_at_most = kAny) const;
  std::optional<std::string> optional_string(std::string_view key,
                                             std::size_t bytes_at_most = kAny) const;
  bool boolean(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key, std::size_t at_most = kAny) const;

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
/// rescan, add_folder, remove_folder, set_favourite, set_active, coverage_for.
std::span<const Command> library_commands();
/// campaigns and the other campaign commands.
std::span<const Command> campaign_commands();
/// matches_for.
std::span<const Command> similarity_commands();

}  // namespace kw::app
