// library.json on disk: read only as a regular file of a sane size, written through a
// temporary file of its own, and set aside (never overwritten) when it cannot be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.h"

namespace kw::app {

/// The largest library.json read: some 200 times a 2,500-face library, far more than any
/// font collection needs, and small enough that every start can afford to read it.
inline constexpr std::uint64_t kStoredFileAtMost = 512ull << 20;

/// What start-up found in the data folder.
struct StoredFile {
  std::optional<library::Library> library;  // the stored library, when it was read
  std::optional<std::string> unreadable;    // why a file that is there could not be read
};

/// Reads `path`: nothing of either when it is missing, the library, or why it is unreadable.
StoredFile read_stored_file(const std::filesystem::path& path);
/// Writes `bytes` to `path` through a new temporary file beside it: flushed, renamed over,
/// folder flushed. Answers why it failed, or nothing; a failure leaves `path` as it was.
std::optional<std::string> replace_durably(const std::filesystem::path& path,
                                           std::string_view bytes);
/// Renames `path` to `<path>.unreadable-<seconds>` (with -2, -3... when that is taken), never
/// over another file. Answers why it failed, or nothing.
std::optional<std::string> set_aside(const std::filesystem::path& path, std::int64_t seconds);

}  // namespace kw::app
