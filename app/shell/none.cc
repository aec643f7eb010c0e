// A build without the window and the HTTP mode (KW_SHELL off): both refuse to start.
#include <cstdio>

#include "shell/shell.h"

namespace kw::app {
namespace {

int refuse() {
  std::fprintf(stderr, "Kernwell failed to start: this build has no window\n");
  return 1;
}

}  // namespace

int run_window() { return refuse(); }

int run_http(std::uint16_t) { return refuse(); }

}  // namespace kw::app
