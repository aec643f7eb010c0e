/*
 * Turns a batch of paths into one outcome per path. Each path is first checked to exist under its
 * own name, then registered or unregistered through the FontManager, and the manager's answer
 * becomes a reason sentence. A batch that is not empty ends with one `finish` call. Outcomes,
 * running applications and visibility reports are written as JSON objects, and `cannot_stay_on`
 * says why a switched-on file can no longer stay on.
 */
#include "platform/activation.h"

#include <sys/stat.h>

#include "font/font.h"

namespace kw::platform {
namespace {

// Whether anything is there under the name itself (a symbolic link is not followed): a switch
// off must still remove what a switch on left for a file that a link has replaced.
bool examinable(const std::string& path) {
  // A path with a NUL byte names some other file to the system: it cannot be this one.
  if (path.find('\0') != std::string::npos) return false;
  // lstat answers for a dangling symbolic link too, so a link whose target is gone still counts as
  // there.
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<ActivationOutcome> each_path(FontManager& manager,
                                         const std::vector<std::string>& paths,
                                         Direction direction) {
  std::vector<ActivationOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (const std::string& path : paths) outcomes.push_back(each(manager, path, direction));
  // Runs once after every file of the batch, so its changes show up together; an empty list makes
  // no manager call at all.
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

void write(json::Writer& out, const RunningApplication& application) {
  out.begin_object();
  out.key("name").string(application.name);
  out.key("pid").number(static_cast<std::int64_t>(application.pid));
  out.end_object();
}

void write(json::Writer& out, const VisibilityReport& report) {
  out.begin_object();
  out.key("manager").string(report.manager);
  out.key("listed").boolean(report.listed);
  out.key("listedAs").begin_array();
  for (const std::string& path : report.listed_as) out.string(path);
  // The "entry" and "pick" keys are always written, with null when absent, so a reader finds both
  // keys every time.
  out.end_array().key("entry");
  if (const auto& entry = report.entry) {
    out.begin_object().key("kind").string(entry->kind).key("path").string(entry->path);
    out.key("current").boolean(entry->current).key("diskBytes").number(entry->disk_bytes);
    out.end_object();
  } else {
    out.null();
  }
  out.key("pick");
  if (const auto& pick = report.pick) {
    out.begin_object().key("file").string(pick->file).key("index").number(pick->index);
    out.key("family").string(pick->family).key("style").string(pick->style);
    out.key("isThis").boolean(pick->is_this).end_object();
  } else {
    out.null();
  }
  out.key("sandbox").begin_object().key("sees").boolean(report.sandbox_sees);
  out.key("note").string(report.sandbox_note).end_object();
  out.key("restart").begin_array();
  for (const RunningApplication& application : report.restart) write(out, application);
  out.end_array().end_object();
}

std::string describe(const std::optional<ManagerError>& error, std::string_view manager_name) {
  // With an error, its description is followed by the code: description "denied" with code 105
  // gives "denied (105)".
  if (!error) return std::string(manager_name) + " refused the file without saying why";
  return error->description + " (" + std::to_string(error->code) + ")";
}

std::optional<std::string> cannot_stay_on(const std::string& path) {
  struct stat info;
  // The NUL check comes before lstat, because c_str() would end the name at the NUL and so examine
  // a different file.
  if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &info) != 0) {
    return "it is no longer there";
  }
  // This must come before the regular-file test, since lstat describes the link itself and a link
  // is never a regular file.
  if (S_ISLNK(info.st_mode)) return "it is now a symbolic link, which is never followed";
  if (!S_ISREG(info.st_mode)) return "it is no longer a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > font::kLargestFontFile) {
    return "it is larger than any font (" + std::to_string(info.st_size) + " bytes)";
  }
  return std::nullopt;
}

ActivationOutcome each(FontManager& manager, const std::string& path, Direction direction) {
  ActivationOutcome outcome{path, false, ""};
  // A vanished path is answered here without asking the manager at all.
  if (!examinable(path)) {
    outcome.reason = "the file is no longer there";
    return outcome;
  }
  ManagerAnswer answer =
      direction == Direction::on ? manager.register_file(path) : manager.unregister_file(path);
  // `done` and `unchanged` both leave the reason empty, so a file already in the requested state
  // counts as success.
  switch (answer.kind) {
    case ManagerAnswer::Kind::done:
    case ManagerAnswer::Kind::unchanged:
      break;
    case ManagerAnswer::Kind::unreadable_path:
      outcome.reason = "that path cannot be read";
      break;
    case ManagerAnswer::Kind::unreadable_font:
      outcome.reason = std::string(manager.name()) + " cannot read this font file";
      break;
    case ManagerAnswer::Kind::refused:
      outcome.reason = describe(answer.error, manager.name());
      break;
  }
  // Every failing case above sets a non-empty sentence, so an empty reason is what makes the
  // outcome ok.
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
