// Opening a file to read without ever waiting on it: every reader of files opens through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace kw::files {

/// A descriptor owned: closed when this ends (errno kept as it was), or earlier by `close`.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor();
  /// The descriptor, or -1.
  int get() const { return fd_; }
  /// Closes it now: whether the close reported no error.
  bool close();

 private:
  int fd_;
};

/// A regular file opened to read, or why there is none.
struct OpenFile {
  Descriptor fd;           // -1 when nothing is open
  std::uint64_t size = 0;  // the size when it was opened
  int error = 0;           // the system's error number; 0 with no descriptor: not a regular file
  bool folder = false;     // not open because the name is a folder
  /// Whether the file is open.
  bool is_open() const { return fd.get() >= 0; }
  /// Why it is not open: the system's error text, or "not a regular file".
  std::string problem() const;
  /// Why it is not open as an error code: the system's, else EISDIR for a folder, EINVAL for
  /// anything else that is not a regular file.
  std::error_code error_code() const;
};

/// Reads up to `size` bytes of `fd` into `into`, again after a signal: how many (fewer only at
/// the file's end), or -1 with errno set.
std::int64_t read_fully(int fd, char* into, std::size_t size);

/// Opens `path` to read if it names a regular file (through symbolic links). The open itself
/// never blocks: a FIFO, a device or a folder under the name is refused after it, never waited on.
OpenFile open_regular(const std::string& path);

}  // namespace kw::files
