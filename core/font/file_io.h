// A font file read piece by piece with pread, shared by the face reader and the shape
// measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/files.h"

namespace kw::font {

class ReadOnlyFile {
 public:
  /// Opens `path` if it is a regular file. The open never blocks, so a FIFO or a device with a
  /// font's name is refused instead of stalling it; a regular file reads the same either way.
  explicit ReadOnlyFile(const std::string& path) : file_(files::open_regular(path)) {}

  /// Whether the file could be opened and is a regular file.
  bool is_open() const { return file_.is_open(); }
  /// The file's size when it is a regular file, else nothing.
  std::optional<std::uint64_t> regular_size() const {
    return is_open() ? std::optional(file_.size) : std::nullopt;
  }
  /// Reads from `offset` until `out` is full or the file ends; the bytes read, or nothing on an
  /// error.
  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  files::OpenFile file_;
};

}  // namespace kw::font
