// The per-user folders of the XDG base directory rules, read as fontconfig reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kw::platform::xdg {

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; nothing without either.
std::optional<std::string> data_home();
/// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing without either.
std::optional<std::string> config_home();
/// The user's font folders fontconfig reads, existing or not: the data home's "fonts", then
/// ~/.fonts; a folder that cannot be placed without HOME is left out, as fontconfig does.
std::vector<std::string> user_font_directories();

}  // namespace kw::platform::xdg
