// kernwell: the window by default, or one of the command-line entry points.
#include <cstdio>
#include <string_view>

#include "cli/cli.h"
#include "shell/shell.h"

// Read by jemalloc at start: the big buffers of a large library (the parsed library.json, the
// face records, the snapshot) go on transparent huge pages instead of thousands of 4 KB pages.
extern "C" {
// The object is declared extern "C" before it is defined. This gives the const object external
// linkage under its unmangled name, so the allocator can find it; otherwise a namespace-scope
// const would have internal linkage.
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
}

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(int argc, char** argv);
};

// Names are matched exactly against the first argument, so "--serve" is routed as a subcommand
// even though it looks like an option.
constexpr Subcommand kSubcommands[] = {
    {"call", kw::app::call_subcommand},
    {"scan", kw::app::scan_subcommand},
    {"face", kw::app::face_subcommand},
    {"--serve", kw::app::serve_subcommand},
};

constexpr char kHelp[] =
    "Usage: kernwell [<subcommand> [<arguments>]]\n"
    "Kernwell keeps a library of the fonts in the system's and your own font folders, previews\n"
    "them, switches them on and off for every application, grades them against languages and\n"
    "finds the faces that look alike. Without a subcommand it opens the window.\n"
    "\n"
    "Subcommands:\n"
    "  call <command> [<json-args>]  run one command of the window and print its JSON answer\n"
    "  call --list                   list every command with its argument keys and types\n"
    "  scan <folder>...              print the faces a scan of the folders finds (a dry run)\n"
    "  face <file> [<index>]         print what Kernwell reads from one font file\n"
    "  --serve [--port N]            serve the window's page on 127.0.0.1 for a browser\n"
    "\n"
    "Options:\n"
    "  -h, --help                    print this help and exit\n"
    "  --version                     print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for wrong arguments or a rejected\n"
    "call. The library and the log are kept in $XDG_DATA_HOME/kernwell (by default\n"
    "~/.local/share/kernwell). See kernwell(1).\n";

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // With no arguments at all, the window opens.
  if (argc < 2) return kw::app::run_window();
  const std::string_view first = argv[1];
  // A help flag is also recognised in second place, so "kernwell face --help" prints the general
  // help instead of reaching the subcommand.
  if (is_help(first) || (argc > 2 && is_help(argv[2]))) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (first == "--version") {
    // KW_VERSION has to be a string literal, because it is joined to "kernwell " at compile time.
    std::puts("kernwell " KW_VERSION);
    return 0;
  }
  for (const auto& sub : kSubcommands) {
    // The subcommand receives only the arguments after its own name. For example, "kernwell face
    // a.ttf 1" gives argc 2 and argv {"a.ttf", "1"}.
    if (sub.name == first) return sub.run(argc - 2, argv + 2);
  }
  // The message calls the argument an "option" when it begins with '-', and a "subcommand"
  // otherwise.
  std::fprintf(stderr, "kernwell: unknown %s '%s'\nTry 'kernwell --help' for more information.\n",
               first.starts_with('-') ? "option" : "subcommand", argv[1]);
  return 2;
}
