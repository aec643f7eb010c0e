// `kernwell call` and `kernwell scan`: the command table and the scanner from a terminal.
#include "cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
#include "platform.h"

namespace kw::app {

int call_command(int argc, char** argv) {
  if (argc < 1 || argc > 2) {
    std::fprintf(stderr, "usage: kernwell call <command> [<json-args>]\n");
    return 2;
  }
  App app = App::create();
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
