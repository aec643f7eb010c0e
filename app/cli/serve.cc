// `kernwell --serve [--port N]`: the page over loopback HTTP.
#include <charconv>
#include <cstdio>
#include <string_view>

#include "cli/cli.h"
#include "shell/shell.h"

namespace kw::app {
namespace {

bool parse_port(std::string_view text, std::uint16_t* port) {
  // Parsing into uint16 rejects 65536 as out of range, as well as any trailing text.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *port);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int serve_subcommand(int argc, char** argv) {
  std::uint16_t port = 0;
  // Only two forms are accepted: no arguments, or exactly "--port N". Port 0 is passed on as it
  // is.
  bool fine = argc == 0 ||
              (argc == 2 && std::string_view(argv[0]) == "--port" && parse_port(argv[1], &port));
  if (!fine) {
    std::fprintf(stderr, "usage: kernwell --serve [--port N]  (N from 0 to 65535; 0 picks one)\n");
    return 2;
  }
  return run_http(port);
}

}  // namespace kw::app
