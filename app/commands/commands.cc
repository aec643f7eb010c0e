// Dispatch: a command name looked up in the command tables, its arguments converted by the
// handler, its answer written as JSON.
#include "commands/commands.h"

#include <array>

#include "base/utf8.h"
#include "commands/command_table.h"
#include "commands/first_families.h"
#include "commands/views.h"
#include "language/language.h"
#include "state/log.h"

namespace kw::app {
namespace {

// Answers whatever snapshot(app) builds. It declares no arguments, so any key the call sends is
// never read.
std::string answer_snapshot(App& app, const Args&) { return snapshot(app); }

std::string answer_start_snapshot(App& app, const Args& args) {
  return start_snapshot(app, args.unsigned_integer("faces"));
}

std::string answer_languages(App&, const Args&) { return language::languages_json(); }

std::string answer_log(App&, const Args& args) {
  // The message has already been held to kLogMessageBytesAtMost bytes by Args::string before it is
  // logged; the JSON answer is just null.
  log_line(args.string("message"));
  return "null";
}

// None of these entries sets `changes`, so for them dispatch skips the damage check and neither
// saves nor publishes.
constexpr Command kCoreCommands[] = {
    {"snapshot", answer_snapshot, {}},
    {"start_snapshot", answer_start_snapshot, {{"faces", ArgType::unsigned_integer}}},
    {"languages", answer_languages, {}},
    {"log", answer_log, {{"message", ArgType::string, kLogMessageBytesAtMost}}},
};

using Table = std::span<const Command> (*)();
// The order here is the order of lookup and of the listing. find_command stops at the first match,
// so a name repeated in a later table is never reached.
constexpr Table kTables[] = {core_commands,     library_commands,    activation_commands,
                             campaign_commands, similarity_commands, face_detail_commands,
                             install_commands,  trash_commands,      duplicates_commands};

// A linear scan of every table on each call; nullptr when no table has the name, which dispatch
// turns into "unknown command".
const Command* find_command(std::string_view name) {
  for (auto table : kTables) {
    for (const auto& command : table()) {
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

std::string type_problem(std::string_view expected) { return "must be " + std::string(expected); }

void check_length(const Param& param, const std::string& text) {
  // A bound of 0 means no limit. The length is in bytes, not characters: with at_most 1024, a
  // 1500-byte name throws "must be at most 1024 bytes long (it is 1500)".
  if (param.at_most == 0 || text.size() <= param.at_most) return;
  throw ArgumentError{std::string(param.key), "must be at most " + std::to_string(param.at_most) +
                                                  " bytes long (it is " +
                                                  std::to_string(text.size()) + ")"};
}

void check_count(const Param& param, json::Element value) {
  simdjson::dom::array array;
  // When the value is not an array, get() reports an error and this returns without throwing,
  // leaving json::as_strings to refuse the type. A real array is counted before any entry is
  // copied.
  if (param.at_most == 0 || value.get_array().get(array) || array.size() <= param.at_most) return;
  throw ArgumentError{std::string(param.key), "must hold at most " + std::to_string(param.at_most) +
                                                  " entries (it holds " +
                                                  std::to_string(array.size()) + ")"};
}

}  // namespace

std::span<const Command> core_commands() { return kCoreCommands; }

std::span<const Param> params_of(const Command& command) {
  std::size_t count = 0;
  while (count < kParamsAtMost && command.params[count].type != ArgType::none) ++count;
  return {command.params, count};
}

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::string:
      return "string";
    case ArgType::optional_string:
      return "string or null";
    case ArgType::boolean:
      return "true or false";
    case ArgType::unsigned_integer:
      return "non-negative integer";
    case ArgType::strings:
      return "list of strings";
    case ArgType::object:
      return "object";
    case ArgType::none:
      break;
  }
  return "nothing";
}

const Param& Args::declared(std::string_view key, ArgType type) const {
  for (const auto& param : params_) {
    // Key and type must both match: reading "name" as an unsigned integer when the table declares
    // it a string throws, just as an undeclared key does.
    if (param.key == key && param.type == type) return param;
  }
  throw ArgumentError{std::string(key), "is read but not declared as a " +
                                            std::string(type_name(type)) + " in the command table"};
}

json::Element Args::require(const Param& param) const {
  auto value = json::last_value(object_, param.key);
  // Every typed read except optional_string goes through here, so a missing key is an argument
  // error for those.
  if (!value) throw ArgumentError{std::string(param.key), "is missing"};
  return *value;
}

std::string Args::string(std::string_view key) const {
  const Param& param = declared(key, ArgType::string);
  auto value = json::as_string(require(param));
  if (!value) throw ArgumentError{std::string(key), type_problem("a string")};
  check_length(param, *value);
  return std::move(*value);
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
  const Param& param = declared(key, ArgType::optional_string);
  auto value = json::last_value(object_, key);
  // An absent key and an explicit JSON null both answer nullopt; only a present non-null value
  // must be a string within the bound.
  if (!value || value->is_null()) return std::nullopt;
  auto text = json::as_string(*value);
  if (!text) throw ArgumentError{std::string(key), type_problem("a string or null")};
  check_length(param, *text);
  return text;
}

bool Args::boolean(std::string_view key) const {
  auto value = json::as_bool(require(declared(key, ArgType::boolean)));
  if (!value) throw ArgumentError{std::string(key), type_problem("true or false")};
  return *value;
}

std::uint64_t Args::unsigned_integer(std::string_view key) const {
  auto value = json::as_u64(require(declared(key, ArgType::unsigned_integer)));
  if (!value) throw ArgumentError{std::string(key), type_problem("a non-negative integer")};
  return *value;
}

std::vector<std::string> Args::strings(std::string_view key) const {
  const Param& param = declared(key, ArgType::strings);
  json::Element element = require(param);
  // The count is checked before as_strings copies the entries, so an oversized list costs no
  // copying.
  check_count(param, element);
  auto value = json::as_strings(element);
  if (!value) throw ArgumentError{std::string(key), type_problem("a list of strings")};
  return std::move(*value);
}

json::Element Args::object(std::string_view key) const {
  json::Element value = require(declared(key, ArgType::object));
  if (!value.is_object()) throw ArgumentError{std::string(key), type_problem("an object")};
  return value;
}

namespace {

// save_problem starts empty; dispatch fills it in afterwards for a changing command.
Reply accepted(std::string answer) { return {true, std::move(answer), std::nullopt}; }

Reply refused(std::string message) { return {false, std::move(message), std::nullopt}; }

// Whether an earlier command ended part way through a change: the library in memory may then
// be inconsistent, so no further change is taken (and none is saved).
bool library_damaged(App& app) { return app.library.lock().damaged(); }

// The checks run in this order: UTF-8, then one JSON object, then the damage check (only for
// changing commands), then the handler. Empty args stand for "{}", so a command without arguments
// can be called with nothing.
Reply run(App& app, const Command& command, std::string_view args) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(args.empty() ? std::string_view("{}") : args);
  json::Object object;
  std::string name(command.name);
  if (!utf8::valid(args)) {
    return refused(name +
                   ": the arguments must be UTF-8 (a file or folder name that is not "
                   "valid UTF-8 cannot be kept in the library)");
  }
  if (parser.parse(padded).get_object().get(object)) {
    return refused(name + ": the arguments must be one JSON object");
  }
  // Refusing before the handler runs keeps any further change off a library that an earlier
  // failure may have left half changed.
  if (command.changes && library_damaged(app)) {
    return refused(name +
                   ": refused: an earlier command failed part way, so the library in "
                   "memory may be inconsistent and no change is taken; restart Kernwell");
  }
  try {
    // ArgumentError is caught first and refused without logging; any other std::exception is
    // logged as an error and then refused with its message.
    return accepted(command.run(app, Args(object, params_of(command))));
  } catch (const ArgumentError& error) {
    return refused(name + ": argument \"" + error.key + "\" " + error.problem);
  } catch (const std::exception& error) {
    log_line("error: " + name + " failed: " + error.what());
    return refused(name + ": failed: " + error.what());
  }
}

}  // namespace

Reply dispatch(App& app, std::string_view name, std::string_view args, std::string_view origin) {
  const Command* command = find_command(name);
  if (!command) return refused("unknown command: " + std::string(name));
  Reply reply = run(app, *command, args);
  // Only an accepted changing command reports its save state and publishes; a refused one changes
  // nothing the pages need to hear of.
  if (reply.ok && command->changes) {
    reply.save_problem = app.save_problem(app.library.lock());
    app.changes.publish(std::string(origin), reply.save_problem, app.take_change_summary());
  }
  return reply;
}

void rescan_for_watcher(App& app, std::vector<std::string> scope) {
  // With a damaged library the watcher takes nothing in and publishes nothing.
  if (library_damaged(app)) return;
  Rescanned rescanned;
  try {
    // This call does not save; the save, if one is needed, happens below.
    rescanned = rescan_library(app, std::move(scope));
  } catch (const std::exception& error) {
    log_line(std::string("error: rescan failed: ") + error.what());
    // The pages say why what changed in the folders was not taken in (a library over its limits).
    app.changes.publish(std::string(kFolderWatcher), app.save_problem(app.library.lock()),
                        std::string("Changes in the folders not taken in: ") + error.what());
    return;
  }
  auto unsaved = app.save_problem(app.library.lock());
  std::string origin(kFolderWatcher), summary = app.take_change_summary();
  // The pages hear of the change before it reaches the disk, and again should saving fail;
  // a rescan that found nothing changed is no news for them.
  if (rescanned.shown) app.changes.publish(origin, unsaved, std::move(summary));
  // A rescan that changed nothing library.json holds skips the save entirely.
  if (!rescanned.to_save) return;
  auto problem = app.save();
  // Publishes a second time only when the save changed the outcome, for example when no earlier
  // problem was known but this save failed, or when an earlier failure has now cleared.
  if (problem != unsaved) app.changes.publish(origin, problem);
}

// Each command becomes one newline-terminated line, e.g. "log message: string of at most 65536
// bytes", and "snapshot" alone for a command without arguments.
std::string command_list() {
  std::string list;
  for (auto table : kTables) {
    for (const auto& command : table()) {
      list += command.name;
      const char* separator = " ";
      for (const auto& param : params_of(command)) {
        list += separator;
        list += param.key;
        list += ": ";
        list += type_name(param.type);
        if (param.at_most != 0) {
          list += " of at most ";
          list += std::to_string(param.at_most);
          // Only lists are counted in entries; every other bounded argument is a string, measured
          // in bytes by check_length.
          list += param.type == ArgType::strings ? " entries" : " bytes";
        }
        separator = ", ";
      }
      list += '\n';
    }
  }
  return list;
}

}  // namespace kw::app
