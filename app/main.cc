// kernwell: the window by default, or one of the command-line entry points.
#include <cstdio>
#include <string_view>

#include "cli.h"
#include "shell.h"

// Read by jemalloc at start: the big buffers of a large library (the parsed library.json, the
// face records, the snapshot) go on transparent huge pages instead of thousands of 4 KB pages.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
}

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(int argc, char** argv);
};

constexpr Subcommand kSubcommands[] = {
    {"call", kw::app::call_command},
    {"scan", kw::app::scan_command},
    {"face", kw::app::face_command},
    {"--serve", kw::app::serve_command},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return kw::app::run_window();
  for (const auto& sub : kSubcommands) {
    if (sub.name == argv[1]) return sub.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr,
               "usage: kernwell [call <command> [<json-args>] | scan <folder>... | "
               "face <file> [<index>] | --serve [--port N]]\n");
  return 2;
}
