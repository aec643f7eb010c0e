// The diagnostic log: kernwell.log in the data directory, one line per entry.
#pragma once

#include <string_view>

namespace kw::app {

/// Appends "<seconds> <message>\n"; opens and closes the file each time; never fails.
void log_line(std::string_view message);

}  // namespace kw::app
