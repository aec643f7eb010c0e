// What the system shows of a face's file: the activation report of the inspector.
#include <algorithm>

#include "activation.h"
#include "command_table.h"

namespace kw::app {
namespace {

std::string answer_activation_report(App& app, const Args& args) {
  std::string id = args.string("id");
  library::Face face;
  bool on = false;
  {
    auto library = app.library.lock();
    auto& faces = library->faces;
    auto found =
        std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.id == id; });
    if (found == faces.end()) return "null";
    face = *found;
    on = library::is_active(*library, face);
  }
  // fontconfig and /proc are asked with no lock held.
  auto report = platform::inspect(face.path, face.index, face.family, face.style, on);
  json::Writer out;
  out.begin_object().key("path").string(face.path).key("on").boolean(on).key("system");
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
