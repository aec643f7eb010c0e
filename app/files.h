// Reading a whole file into memory, as the commands that look at a face again do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kw::app {

/// The file's bytes, or nothing with the system's error text in `error` (when given).
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error = nullptr);

}  // namespace kw::app
