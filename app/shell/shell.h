// The two ways to show the page: the GTK window and the loopback HTTP mode.
#pragma once

#include <cstdint>

namespace kw::app {

/// Opens the window and runs until it is closed; answers the process exit status.
int run_window();
/// Serves the page and the commands on 127.0.0.1:`port` (0 picks a free port) until SIGTERM.
int run_http(std::uint16_t port);

}  // namespace kw::app
