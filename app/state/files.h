// Reading a whole file into memory, as the commands that look at a face again do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kw::app {

/// The bytes of a regular font file, or nothing with the reason in `error` (when given): the
/// system's error text, "not a regular file" for a FIFO, device or folder, which is never
/// waited on, or "larger than any font" above font::kLargestFontFile, which is never read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error = nullptr);

}  // namespace kw::app
