// Dispatch: a command name looked up in the command tables, its arguments converted by the
// handler, its answer written as JSON.
#include "commands.h"

#include <array>

#include "command_table.h"
#include "language.h"
#include "log.h"
#include "views.h"

namespace kw::app {
namespace {

std::string answer_snapshot(App& app, const Args&) { return snapshot(app); }

std::string answer_languages(App&, const Args&) { return language::languages_json(); }

// The message is written to the log, and the answer is JSON null.
std::string answer_log(App&, const Args& args) {
  log_line(args.string("message"));
  return "null";
}

constexpr Command kCoreCommands[] = {
    {"snapshot", answer_snapshot},
    {"languages", answer_languages},
    {"log", answer_log},
};

// The tables are searched in a fixed order and the first match wins, so a name repeated in a later
// table is never reached.
const Command* find_command(std::string_view name) {
  for (auto table : {core_commands(), library_commands(), activation_commands(),
                     campaign_commands(), similarity_commands()}) {
    for (const auto& command : table) {
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

std::string type_problem(std::string_view expected) { return "must be " + std::string(expected); }

}  // namespace

std::span<const Command> core_commands() { return kCoreCommands; }

json::Element Args::require(std::string_view key) const {
  json::Element value;
  // get() returns an error code when the key is absent, which is reported as "is missing".
  if (object_.at_key(key).get(value)) throw ArgumentError{std::string(key), "is missing"};
  return value;
}

std::string Args::string(std::string_view key) const {
  auto value = json::as_string(require(key));
  if (!value) throw ArgumentError{std::string(key), type_problem("a string")};
  return std::move(*value);
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
  json::Element value;
  // An absent key and an explicit null both give nullopt. Only a value that is present, not null
  // and not a string throws.
  if (object_.at_key(key).get(value) || value.is_null()) return std::nullopt;
  auto text = json::as_string(value);
  if (!text) throw ArgumentError{std::string(key), type_problem("a string or null")};
  return text;
}

bool Args::boolean(std::string_view key) const {
  auto value = json::as_bool(require(key));
  if (!value) throw ArgumentError{std::string(key), type_problem("true or false")};
  return *value;
}

std::uint64_t Args::unsigned_integer(std::string_view key) const {
  auto value = json::as_u64(require(key));
  if (!value) throw ArgumentError{std::string(key), type_problem("a non-negative integer")};
  return *value;
}

std::vector<std::string> Args::strings(std::string_view key) const {
  auto value = json::as_strings(require(key));
  if (!value) throw ArgumentError{std::string(key), type_problem("a list of strings")};
  return std::move(*value);
}

Reply dispatch(App& app, std::string_view name, std::string_view args) {
  const Command* command = find_command(name);
  // An unknown name is rejected before the arguments are parsed at all.
  if (!command) return {false, "unknown command: " + std::string(name)};
  simdjson::dom::parser parser;
  // An empty argument text counts as "{}". padded_string copies the text into the padded buffer
  // that simdjson needs.
  simdjson::padded_string padded(args.empty() ? std::string_view("{}") : args);
  json::Object object;
  // Invalid JSON and any top-level value that is not an object, such as an array or a number, are
  // rejected.
  if (parser.parse(padded).get_object().get(object)) {
    return {false, std::string(name) + ": the arguments must be one JSON object"};
  }
  // Only ArgumentError is turned into a rejection; any other exception passes on to the caller.
  // The parser outlives the handler, so the Object the Args reads from stays valid while it runs.
  try {
    return {true, command->run(app, Args(object))};
  } catch (const ArgumentError& error) {
    return {false, std::string(name) + ": argument \"" + error.key + "\" " + error.problem};
  }
}

}  // namespace kw::app
