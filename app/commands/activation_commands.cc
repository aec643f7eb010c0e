// What the system shows of a face's file: the activation report of the inspector.
#include "commands/command_table.h"
#include "commands/face_file.h"
#include "platform/activation.h"

namespace kw::app {
namespace {

std::string answer_activation_report(App& app, const Args& args) {
  auto found = find_face(app, args.string("id"), "activation_report");
  if (!found) return "null";
  const library::Face& face = found->face;
  // fontconfig and /proc are asked with no lock held. Whether the face is on is the system's
  // answer: a system font the library never switched is on.
  auto report = platform::inspect(face.path, face.index, face.family, face.style, found->on);
  json::Writer out;
  out.begin_object().key("path").string(face.path).key("on").boolean(report.on).key("system");
  platform::write(out, report);
  out.end_object();
  return out.take();
}

constexpr Command kActivationCommands[] = {
    {"activation_report", answer_activation_report, {{"id", ArgType::string}}},
};

}  // namespace

std::span<const Command> activation_commands() { return kActivationCommands; }

}  // namespace kw::app
