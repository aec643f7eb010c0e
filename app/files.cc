#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "font/font.h"

namespace kw::app {
namespace {

// Opens `path` for reading only if it is a regular file. The open itself never blocks: a FIFO
// or a device under a font's name is refused after the open instead of waiting for a writer.
int open_regular(const std::string& path, off_t* size, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    *size = info.st_size;
    return fd;
  }
  if (error) *error = "not a regular file";
  ::close(fd);
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error) {
  off_t size = 0;
  int fd = open_regular(path, &size, error);
  if (fd < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(size) > font::kLargestFontFile) {
    if (error) *error = "larger than any font (" + std::to_string(size) + " bytes)";
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(fd);
  return bytes;
}

}  // namespace kw::app
