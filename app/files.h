// Reading a whole file into memory, as the commands that look at a face again do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kw::app {

/// The bytes of a regular file, or nothing with the reason in `error` (when given): the system's
/// error text, or "not a regular file" for a FIFO, device or folder, which is never waited on.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error = nullptr);

}  // namespace kw::app
