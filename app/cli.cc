// `kernwell call` and `kernwell scan`: the command table and the scanner from a terminal.
#include "cli.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "library/library.h"
#include "platform.h"

namespace kw::app {

// Only arguments that begin with '-' count as options. Anything else is left to the caller. The
// '%.*s' form prints the view by its length, because a string_view need not end with a NUL.
bool unknown_option(const char* subcommand, std::string_view argument) {
  if (!argument.starts_with('-')) return false;
  std::fprintf(stderr, "kernwell %s: unknown option '%.*s'\n", subcommand,
               static_cast<int>(argument.size()), argument.data());
  return true;
}

int call_command(int argc, char** argv) {
  // "--list" is honoured only when it stands alone. In "--list x" it is taken as an unknown option
  // and the exit status is 2.
  if (argc == 1 && std::string_view(argv[0]) == "--list") {
    std::fputs(command_list().c_str(), stdout);
    return 0;
  }
  if (argc >= 1 && unknown_option("call", argv[0])) return 2;
  if (argc < 1 || argc > 2) {
    std::fprintf(stderr, "usage: kernwell call <command> [<json-args>] | kernwell call --list\n");
    return 2;
  }
  // Each call builds a fresh App, and with it reads library.json again.
  App app = App::create();
  // A call without JSON arguments is dispatched with an empty object, "{}".
  Reply reply = dispatch(app, argv[0], argc == 2 ? argv[1] : "{}");
  if (!reply.ok) {
    std::fprintf(stderr, "%s\n", reply.body.c_str());
    return 2;
  }
  std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int scan_command(int argc, char** argv) {
  std::vector<std::string> folders(argv, argv + argc);
  for (const auto& folder : folders) {
    if (unknown_option("scan", folder)) return 2;
  }
  if (folders.empty()) {
    std::fprintf(stderr, "usage: kernwell scan <folder>...\n");
    return 2;
  }
  auto files = library::find_font_files(folders, platform::activation_folders());
  auto faces = library::read_faces(files, platform::system_font_directories(),
                                   platform::protected_font_directories());
  json::Writer out;
  out.begin_array();
  for (const auto& face : faces) library::write(out, face);
  out.end_array();
  std::fwrite(out.text().data(), 1, out.text().size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace kw::app
