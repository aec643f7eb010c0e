// Platform services: where Kernwell keeps its files and where the system keeps fonts.
#pragma once

#include <string>
#include <vector>

namespace kw::platform {

/// The folder of library.json and kernwell.log (not created here).
std::string data_directory();
/// The system's font folders that exist, in the platform's order.
std::vector<std::string> system_font_directories();
/// The font folders whose faces cannot be switched off, that exist, in order.
std::vector<std::string> protected_font_directories();

}  // namespace kw::platform
