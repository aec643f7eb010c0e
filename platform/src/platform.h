// Platform services: where Kernwell keeps its files and where the system keeps fonts. Every
// answer reads the environment and the file system again; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kw::platform {

/// The folder of library.json and kernwell.log (not created here).
std::string data_directory();
/// The system's font folders that exist, in the platform's order.
std::vector<std::string> system_font_directories();
/// The font folders whose faces cannot be switched off, that exist, in order.
std::vector<std::string> protected_font_directories();

/// The folders where switching on keeps entries of its own, which a scan never enters.
std::vector<std::string> activation_folders();

/// The home folder: HOME when it is set, not empty and valid UTF-8.
std::optional<std::string> home_folder();
/// The candidates whose metadata the file system reports (following links), in their order.
std::vector<std::string> keep_existing(const std::vector<std::string>& candidates);

}  // namespace kw::platform
