/*
 * Runs the per-file activation step that every font manager shares. For each path, each checks
 * that the file still exists, asks the manager to register or unregister it, and turns the answer
 * into a reason. A file is ok exactly when that reason is empty, so a refusal whose code says the
 * file is already in the requested state counts as success. each_path handles the paths in order
 * and calls finish once after a non-empty batch.
 */
#include "activation.h"

#include <sys/stat.h>

namespace kw::platform {
namespace {

// Error codes with which a font manager says the file already is in the requested state.
constexpr long kAlreadyRegistered = 105;
constexpr long kNotRegistered = 201;

// stat follows links, so a dangling link counts as gone.
bool examinable(const std::string& path) {
  // A path with a NUL byte names some other file to the system: it cannot be this one.
  if (path.find('\0') != std::string::npos) return false;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<ActivationOutcome> each_path(FontManager& manager,
                                         const std::vector<std::string>& paths,
                                         Direction direction) {
  std::vector<ActivationOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (const std::string& path : paths) outcomes.push_back(each(manager, path, direction));
  // finish runs once per non-empty batch, after every file, even when all of them failed.
  if (!paths.empty()) manager.finish();
  return outcomes;
}

}  // namespace

void write(json::Writer& out, const ActivationOutcome& outcome) {
  out.begin_object();
  out.key("path").string(outcome.path);
  out.key("ok").boolean(outcome.ok);
  out.key("reason").string(outcome.reason);
  out.end_object();
}

std::string describe(const std::optional<ManagerError>& error, Direction direction,
                     std::string_view manager_name) {
  // A refusal without an error object names the manager instead.
  if (!error) return std::string(manager_name) + " refused the file without saying why";
  // Switching on with code 105 gives an empty reason, so the file counts as ok; switching off with
  // 105 gives the manager's description followed by "(105)".
  long benign = direction == Direction::on ? kAlreadyRegistered : kNotRegistered;
  if (error->code == benign) return "";
  return error->description + " (" + std::to_string(error->code) + ")";
}

ActivationOutcome each(FontManager& manager, const std::string& path, Direction direction) {
  ActivationOutcome outcome{path, false, ""};
  // A missing file never reaches the manager.
  if (!examinable(path)) {
    outcome.reason = "the file is no longer there";
    return outcome;
  }
  ManagerAnswer answer =
      direction == Direction::on ? manager.register_file(path) : manager.unregister_file(path);
  switch (answer.kind) {
    case ManagerAnswer::Kind::done:
      break;
    case ManagerAnswer::Kind::unreadable_path:
      outcome.reason = "that path cannot be read";
      break;
    case ManagerAnswer::Kind::refused:
      outcome.reason = describe(answer.error, direction, manager.name());
      break;
  }
  // Ok follows from the reason: done and benign refusals leave it empty.
  outcome.ok = outcome.reason.empty();
  return outcome;
}

std::vector<ActivationOutcome> activate(FontManager& manager,
                                        const std::vector<std::string>& paths) {
  return each_path(manager, paths, Direction::on);
}

std::vector<ActivationOutcome> deactivate(FontManager& manager,
                                          const std::vector<std::string>& paths) {
  return each_path(manager, paths, Direction::off);
}

}  // namespace kw::platform
