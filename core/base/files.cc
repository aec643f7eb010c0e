/*
 * Opens a path without blocking and keeps the descriptor only when fstat on that same descriptor
 * shows a regular file; otherwise the result holds errno or the folder flag. Descriptor closes
 * what it owns, and read_fully repeats read until the buffer is full or the file ends.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kw::files {

Descriptor::~Descriptor() {
  // Saved because close may change errno, which a caller can still be reading after this object
  // ends.
  int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  errno = saved;
}

// The field is -1 before close runs, so the destructor never closes it a second time; with nothing
// open, close(-1) fails and this answers false.
bool Descriptor::close() { return ::close(std::exchange(fd_, -1)) == 0; }

std::string OpenFile::problem() const {
  return error != 0 ? std::strerror(error) : "not a regular file";
}

std::error_code OpenFile::error_code() const {
  if (error != 0) return {error, std::generic_category()};
  return std::make_error_code(folder ? std::errc::is_a_directory : std::errc::invalid_argument);
}

OpenFile open_regular(const std::string& path) {
  OpenFile file;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  // Checked on the open descriptor, not the path, so the type tested is that of the file actually
  // opened.
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    file.error = errno;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.folder = S_ISDIR(info.st_mode);
    return file;
  }
  file.fd = std::move(fd);
  file.size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::int64_t read_fully(int fd, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace kw::files
